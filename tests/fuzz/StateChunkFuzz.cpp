// Feeds arbitrary bytes to the state chunk reader: it must never read out of
// bounds, and what it accepts must hold only known ids and finite values and
// read back the same once written again.

#include "plugin/StateChunk.h"

#include <cmath>
#include <cstdlib>

namespace
{
constexpr std::uint32_t plugInCode = 0x5A4D4241;

bool isKnownId(int id)
{
    return id >= 0 && id < 26;
}

void require(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::size_t used = 0;
    const auto chunk = StateChunk::read(data, size, plugInCode, isKnownId, &used);
    if (!chunk)
        return 0;

    require(used <= size);
    for (const auto& [id, value] : chunk->values)
        require(isKnownId(id) && std::isfinite(value));

    const auto written = chunk->toBytes();
    std::size_t usedAgain = 0;
    const auto again = StateChunk::read(written.data(), written.size(), plugInCode, isKnownId, &usedAgain);
    require(again && again->values == chunk->values && again->versionCode == chunk->versionCode);
    require(again->presetName == chunk->presetName);
    require(usedAgain == written.size());
    return 0;
}
