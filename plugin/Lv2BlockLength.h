#pragma once

// The longest maximum block length an LV2 host may announce. The wrapper
// makes a buffer of that length for each channel and clears it when the
// instance is made, so a larger maximum would take memory no block needs:
// 2^24 samples (almost six minutes at 48 kHz) hold it to 64 MiB a channel.

#include <cstdint>

namespace Lv2BlockLength
{
inline constexpr std::int64_t longest = std::int64_t { 1 } << 24;
} // namespace Lv2BlockLength
