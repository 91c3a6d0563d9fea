#include "AllocationHooks.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>

// glibc's own allocator, under the names it exports for programs that
// replace the public ones.
extern "C"
{
    void* __libc_malloc(std::size_t size);
    void* __libc_calloc(std::size_t count, std::size_t size);
    void* __libc_realloc(void* pointer, std::size_t size);
    void* __libc_memalign(std::size_t alignment, std::size_t size);
    void __libc_free(void* pointer);
}

namespace
{
// Plain thread-locals: reading them allocates nothing.
thread_local bool watching = false;
thread_local std::int64_t allocations = 0;
thread_local std::int64_t releases = 0;
thread_local int successesLeft = -1;

// Counts an allocation; false when it is to fail.
bool admit()
{
    if (!watching)
        return true;
    ++allocations;
    if (successesLeft == 0)
        return false;
    if (successesLeft > 0)
        --successesLeft;
    return true;
}

void noteRelease(void* pointer)
{
    if (watching && pointer != nullptr)
        ++releases;
}
} // namespace

namespace allocation
{
Watch::Watch()
{
    allocations = releases = 0;
    successesLeft = -1;
    watching = true;
}

Watch::~Watch()
{
    watching = false;
    successesLeft = -1;
}

Counts Watch::counts() const
{
    return { allocations, releases };
}

void failAfter(int successes)
{
    successesLeft = successes;
}
} // namespace allocation

// operator new and delete of libstdc++ call these, so they are counted too.
extern "C"
{
    void* malloc(std::size_t size)
    {
        return admit() ? __libc_malloc(size) : nullptr;
    }

    void* calloc(std::size_t count, std::size_t size)
    {
        return admit() ? __libc_calloc(count, size) : nullptr;
    }

    void* realloc(void* pointer, std::size_t size)
    {
        return admit() ? __libc_realloc(pointer, size) : nullptr;
    }

    void* memalign(std::size_t alignment, std::size_t size)
    {
        return admit() ? __libc_memalign(alignment, size) : nullptr;
    }

    void* aligned_alloc(std::size_t alignment, std::size_t size)
    {
        return memalign(alignment, size);
    }

    int posix_memalign(void** result, std::size_t alignment, std::size_t size)
    {
        void* pointer = memalign(alignment, size);
        if (pointer == nullptr)
            return ENOMEM;
        *result = pointer;
        return 0;
    }

    void free(void* pointer)
    {
        noteRelease(pointer);
        __libc_free(pointer);
    }
}
