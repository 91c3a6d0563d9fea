// Feeds arbitrary text to the preset reader: it must not crash, and what it
// accepts must hold only known, not skipped ids with finite values.

#include "plugin/PresetFile.h"

#include <cmath>
#include <cstdlib>

namespace
{
bool isSkipped(int id)
{
    return id == 7;
}

bool isKnownId(int id)
{
    return id >= 0 && id < 26;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto contents = PresetFile::parse(data, size, isSkipped, isKnownId);
    if (!contents)
        return 0;
    for (const auto& [id, value] : contents->values)
        if (!isKnownId(id) || isSkipped(id) || !std::isfinite(value))
            std::abort();
    return 0;
}
