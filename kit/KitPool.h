#pragma once

// The kit's recycling allocator. Blocks come in power-of-two size classes
// (64 bytes to 128 KiB, and up to 1 MiB in an instance's blocks, where a
// share measures them, below) and go back into a bounded store of their
// class when released, so that work that makes and drops blocks of the same
// sizes again and again, as block processing does, reaches the system
// allocator only for its first blocks. Taking and giving back are lock-free and may happen
// on different threads. A request the store cannot serve (an empty class or
// a larger size) goes to the system allocator and is counted; so is a block
// that finds its class's store full and goes back to the system. reserve
// tops a class up ahead of time, off the audio thread. The stores go back to
// the system when the program, or the plug-in library that holds the pool,
// is unloaded.

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>

namespace kitpool
{
// False in AddressSanitizer builds: every block then comes from the system.
bool recycles();

// Aligned to 64 bytes; throws std::bad_alloc when the system has no memory.
void* allocate(std::size_t bytes);
// Any block from allocate, on any thread; null does nothing.
void release(void* block);

// Makes sure that `count` blocks of at least `bytes` bytes wait in the store
// (as far as it holds that many). Calls the system allocator.
void reserve(std::size_t bytes, int count);

struct Statistics
{
    std::uint64_t systemAllocations = 0; // requests the store could not serve
    std::uint64_t systemReleases = 0;    // blocks handed back to the system
    std::uint64_t storedBytes = 0;       // bytes waiting in the store now
};
Statistics statistics();

// The pool's size classes; the largest holds blocks of this many bytes.
constexpr int kNumClasses = 15;
constexpr std::size_t kLargestBlockBytes = std::size_t { 1 } << 20;

// One instance's claim on the stores. Each class stores what a common bound
// allows, enough for one instance; instances that process at once, each on
// its own thread, hold more blocks between them than that. While a Scope
// lives on a thread (around an instance's block), the most blocks of each
// class and every larger one that the instance holds at once beyond what it
// held when the scope began are its peak on the class (a shorter block takes
// its blocks from smaller classes only, none larger at a shorter length than
// at a longer one); the stores make room for that many more blocks.
// Measuring allocates nothing; a share is used by one thread at a time. The
// room goes, with the blocks the share brought, when the share does.
class Share
{
public:
    Share() = default;
    ~Share();
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    // Called once a block of the longest length has run in a Scope: puts
    // blocks into the stores until they hold the share's claim on each
    // class, beyond what its blocks brought from the system and what earlier
    // calls put there, so that blocks of that length and every shorter one
    // find all they take, whatever other instances hold meanwhile. Calls the
    // system allocator.
    void reserve();

    // Where the blocks of a scope come from. An instance's first block,
    // while others may play, takes none of the blocks that wait in the
    // stores for them: it takes its own from the system, and those it gives
    // back within the scope go back there.
    enum class Supply
    {
        stores,
        system
    };

    class Scope
    {
    public:
        explicit Scope(Share& share, Supply supply = Supply::stores);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Share* outer;
        Supply outerSupply;
    };

private:
    friend void* allocate(std::size_t bytes);
    friend void release(void* block);
    void taken(int sizeClass, bool fromSystem);
    void givenBack(int sizeClass, bool toSystem);

    // Per class: the blocks of it and every larger class held since the
    // scope began, and the most held at once; and the blocks of the class
    // the share brought into the stores.
    std::array<int, kNumClasses> held {};
    std::array<int, kNumClasses> peaks {};
    std::array<int, kNumClasses> supplied {};
};

// While one lives on a thread, that thread leaves the stores alone: its
// requests and releases go straight to the system allocator (uncounted), and
// so do the blocks it made when they are released later, outside any scope
// (an engine's set-up storage, when the engine goes). For work off the audio
// thread, such as building new responses, whose bursts of blocks would
// otherwise empty the classes the audio thread takes from, or fill them so
// that the audio thread's releases find no room. Scopes nest.
class BackgroundScope
{
public:
    BackgroundScope();
    ~BackgroundScope();
    BackgroundScope(const BackgroundScope&) = delete;
    BackgroundScope& operator=(const BackgroundScope&) = delete;
};

// A standard allocator on the pool, for the containers of block processing.
template <typename T> struct Allocator
{
    using value_type = T;

    Allocator() noexcept = default;
    template <typename U> Allocator(const Allocator<U>&) noexcept {}

    T* allocate(std::size_t n) { return static_cast<T*>(kitpool::allocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t) noexcept { kitpool::release(p); }

    template <typename U> bool operator==(const Allocator<U>&) const noexcept { return true; }
    template <typename U> bool operator!=(const Allocator<U>&) const noexcept { return false; }
};
} // namespace kitpool
