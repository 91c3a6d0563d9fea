#pragma once

// The system allocator as this test program sees it: every call of malloc,
// calloc, realloc, the aligned variants, operator new and free made on a
// thread while it watches is counted, and an allocation can be made to fail.

#include <cstdint>

namespace allocation
{
struct Counts
{
    std::int64_t allocations = 0;
    std::int64_t releases = 0;
};

// Counts the calls made on the constructing thread until destruction.
class Watch
{
public:
    Watch();
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    Counts counts() const;
};

// While a Watch is active on this thread, the allocation after `successes`
// more successful ones fails (malloc returns null, operator new throws);
// a negative value switches failing off.
void failAfter(int successes);
} // namespace allocation
