#include "KitPool.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <limits>

namespace kitpool
{
namespace
{
// Under AddressSanitizer every block goes to the system at its exact size,
// so that the sanitizer sees each one's bounds and lifetime.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRecycles = false;
#else
constexpr bool kRecycles = true;
#endif

constexpr std::size_t kAlignment = 64;
constexpr int kSmallestClassLog = 6; // 64 bytes
constexpr int kLargestClassLog = kSmallestClassLog + kNumClasses - 1;
static_assert(std::size_t { 1 } << kLargestClassLog == kLargestBlockBytes);
// Larger blocks are stored only for an instance's blocks (in a share's
// scope): elsewhere they are set-up storage, better left to the system
// allocator, which then serves them again from its heap.
constexpr int kLargestCommonClassLog = 17; // 128 KiB
constexpr int kNoClass = kNumClasses;      // a block of the system's, not of a class
// Each class stores at most this many bytes (and 4 to 512 blocks), plus the
// blocks of the shares that live: the bound on what the pool keeps,
// whatever sizes come and go.
constexpr std::size_t kBytesPerClass = std::size_t { 4 } << 20;
constexpr int kCommonSlots = 512;
constexpr int kMinSlots = 4;
// Slots for the common bound and the shares of the instances; memory that is
// never touched unless as many blocks wait.
constexpr int kMaxSlots = 16384;

// Sits just before every block handed out.
struct alignas(kAlignment) Header
{
    int sizeClass;
    // Made in a BackgroundScope: the block never joins the stores, wherever
    // it is released, so that work off the audio thread cannot fill them.
    bool keptOut;
};
static_assert(sizeof(Header) == kAlignment);

std::size_t classBytes(int sizeClass)
{
    return std::size_t { 1 } << (sizeClass + kSmallestClassLog);
}

// Blocks of each class the living shares claim room for.
std::array<std::atomic<int>, kNumClasses> sharedSlots {};

int slotsOf(int sizeClass)
{
    const auto common =
        static_cast<int>(std::clamp<std::size_t>(kBytesPerClass / classBytes(sizeClass), kMinSlots, kCommonSlots));
    return std::min(common + sharedSlots[static_cast<std::size_t>(sizeClass)].load(std::memory_order_relaxed),
                    kMaxSlots);
}

int classFor(std::size_t bytes)
{
    for (int sizeClass = 0; sizeClass < kNumClasses; ++sizeClass)
        if (bytes <= classBytes(sizeClass))
            return sizeClass;
    return kNoClass;
}

// A bag of free blocks: each slot holds one block or null. Taking exchanges
// a block for null and giving back puts a block into a null slot, both by
// one atomic step on the slot, so no block is ever seen by two takers and no
// list can be torn by a thread that stalls half-way.
struct Store
{
    std::array<std::atomic<void*>, kMaxSlots> slots {};
    std::atomic<int> hint { 0 }; // where the last block went in or came out
};

std::array<Store, kNumClasses> stores;
std::atomic<std::uint64_t> systemAllocationCount { 0 };
// In the block every thread gets when it starts, not made on the thread's
// first use: in a library loaded at run time, as a plug-in is, glibc would
// otherwise allocate it then, in the first block on each new host thread.
// (glibc keeps room for these of libraries loaded later.)
#if defined(__ELF__)
[[gnu::tls_model("initial-exec")]]
#endif
thread_local int backgroundDepth = 0;
#if defined(__ELF__)
[[gnu::tls_model("initial-exec")]]
#endif
thread_local Share* measured = nullptr; // the share whose scope runs on this thread
#if defined(__ELF__)
[[gnu::tls_model("initial-exec")]]
#endif
thread_local Share::Supply supply = Share::Supply::stores; // that scope's
std::atomic<std::uint64_t> systemReleaseCount { 0 };
// Set once the stores have been handed back to the system; blocks released
// after that (by statics destroyed later) go straight to the system too.
std::atomic<bool> storesClosed { false };

// Takes from, or gives into, the first `slots` slots of a class.
void* take(int sizeClass, int slots)
{
    Store& store = stores[static_cast<std::size_t>(sizeClass)];
    const int start = store.hint.load(std::memory_order_relaxed);
    for (int i = 0; i < slots; ++i)
    {
        const int index = (start + slots - i) % slots; // newest first: likely still in the cache
        std::atomic<void*>& slot = store.slots[static_cast<std::size_t>(index)];
        if (slot.load(std::memory_order_relaxed) == nullptr)
            continue;
        if (void* block = slot.exchange(nullptr, std::memory_order_acquire))
        {
            store.hint.store(index, std::memory_order_relaxed);
            return block;
        }
    }
    return nullptr;
}

bool give(int sizeClass, void* block, int slots)
{
    if (storesClosed.load(std::memory_order_relaxed))
        return false;
    Store& store = stores[static_cast<std::size_t>(sizeClass)];
    const int start = store.hint.load(std::memory_order_relaxed);
    for (int i = 0; i < slots; ++i)
    {
        const int index = (start + i) % slots;
        std::atomic<void*>& slot = store.slots[static_cast<std::size_t>(index)];
        void* empty = nullptr;
        if (slot.load(std::memory_order_relaxed) == nullptr &&
            slot.compare_exchange_strong(empty, block, std::memory_order_release, std::memory_order_relaxed))
        {
            store.hint.store(index, std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

void* take(int sizeClass)
{
    return take(sizeClass, slotsOf(sizeClass));
}

bool give(int sizeClass, void* block)
{
    return give(sizeClass, block, slotsOf(sizeClass));
}

int waitingIn(int sizeClass)
{
    int waiting = 0;
    for (const std::atomic<void*>& slot : stores[static_cast<std::size_t>(sizeClass)].slots)
        waiting += slot.load(std::memory_order_relaxed) != nullptr ? 1 : 0;
    return waiting;
}

void* fromSystem(std::size_t bytes, int sizeClass, bool keptOut = false)
{
    if (bytes > std::numeric_limits<std::size_t>::max() - 2 * kAlignment)
        throw std::bad_alloc();
    void* raw = nullptr;
    if (posix_memalign(&raw, kAlignment, sizeof(Header) + bytes) != 0)
        throw std::bad_alloc();
    auto* header = static_cast<Header*>(raw);
    header->sizeClass = sizeClass;
    header->keptOut = keptOut;
    return header + 1;
}

void toSystem(void* block)
{
    std::free(static_cast<Header*>(block) - 1);
}

// The stores live as long as the code that owns them: when a host unloads
// the plug-in's library after its last instance, and at exit, every stored
// block goes back to the system instead of being stranded with the library.
struct StoreTeardown
{
    ~StoreTeardown()
    {
        storesClosed.store(true, std::memory_order_relaxed);
        for (int sizeClass = 0; sizeClass < kNumClasses; ++sizeClass)
            for (std::atomic<void*>& slot : stores[static_cast<std::size_t>(sizeClass)].slots)
                if (void* block = slot.exchange(nullptr, std::memory_order_acquire))
                    toSystem(block);
    }
};
const StoreTeardown storeTeardown;
} // namespace

bool recycles()
{
    return kRecycles;
}

void* allocate(std::size_t bytes)
{
    int sizeClass = kRecycles ? classFor(std::max<std::size_t>(bytes, 1)) : kNoClass;
    if (measured == nullptr && sizeClass != kNoClass && sizeClass > kLargestCommonClassLog - kSmallestClassLog)
        sizeClass = kNoClass;
    if (backgroundDepth > 0)
        return fromSystem(sizeClass != kNoClass ? classBytes(sizeClass) : bytes, sizeClass, true);
    if (sizeClass != kNoClass && supply == Share::Supply::stores)
        if (void* block = take(sizeClass))
        {
            if (measured != nullptr)
                measured->taken(sizeClass, false);
            return block;
        }
    if (measured != nullptr && sizeClass != kNoClass)
        measured->taken(sizeClass, true);
    systemAllocationCount.fetch_add(1, std::memory_order_relaxed);
    return fromSystem(sizeClass != kNoClass ? classBytes(sizeClass) : bytes, sizeClass);
}

void release(void* block)
{
    if (block == nullptr)
        return;
    const Header& header = *(static_cast<Header*>(block) - 1);
    const int sizeClass = header.sizeClass;
    if (backgroundDepth > 0 || header.keptOut)
    {
        toSystem(block);
        return;
    }
    const bool toStores = supply == Share::Supply::stores;
    if (measured != nullptr && sizeClass != kNoClass)
        measured->givenBack(sizeClass, !toStores);
    if (sizeClass != kNoClass && toStores && give(sizeClass, block))
        return;
    systemReleaseCount.fetch_add(1, std::memory_order_relaxed);
    toSystem(block);
}

void reserve(std::size_t bytes, int count)
{
    const int sizeClass = kRecycles ? classFor(std::max<std::size_t>(bytes, 1)) : kNoClass;
    if (sizeClass == kNoClass)
        return;
    const int slots = slotsOf(sizeClass);
    for (int i = waitingIn(sizeClass); i < std::min(count, slots); ++i)
    {
        void* block = fromSystem(classBytes(sizeClass), sizeClass);
        if (!give(sizeClass, block))
        {
            toSystem(block);
            return;
        }
    }
}

Share::~Share()
{
    for (int sizeClass = 0; sizeClass < kNumClasses; ++sizeClass)
    {
        const auto i = static_cast<std::size_t>(sizeClass);
        const int before = slotsOf(sizeClass);
        sharedSlots[i] -= peaks[i];
        const int after = slotsOf(sizeClass);
        // The blocks it brought go back to the system, wherever they wait.
        for (int k = 0; k < supplied[i]; ++k)
            if (void* block = take(sizeClass, before))
                toSystem(block);
        // Blocks that wait beyond the new bound belong to other instances
        // as well: they move below it, and only those that find no room
        // there, more than the bound allows, go back to the system.
        Store& store = stores[i];
        for (int index = after; index < before; ++index)
            if (void* block = store.slots[static_cast<std::size_t>(index)].exchange(nullptr, std::memory_order_acquire))
                if (!give(sizeClass, block, after))
                    toSystem(block);
    }
}

void Share::reserve()
{
    if (!kRecycles)
        return;
    for (int sizeClass = 0; sizeClass < kNumClasses; ++sizeClass)
    {
        const auto i = static_cast<std::size_t>(sizeClass);
        for (; supplied[i] < peaks[i]; ++supplied[i])
        {
            void* block = fromSystem(classBytes(sizeClass), sizeClass);
            if (!give(sizeClass, block))
            {
                toSystem(block);
                break;
            }
        }
    }
}

// A shorter block takes its blocks from smaller classes only: what a class
// and every larger one hold together is the demand on it.
void Share::taken(int sizeClass, bool fromSystem)
{
    // The system's block joins the stores when given back.
    if (fromSystem)
        ++supplied[static_cast<std::size_t>(sizeClass)];
    for (std::size_t i = 0; i <= static_cast<std::size_t>(sizeClass); ++i)
        if (++held[i] > peaks[i])
        {
            peaks[i] = held[i];
            sharedSlots[i].fetch_add(1, std::memory_order_relaxed);
        }
}

void Share::givenBack(int sizeClass, bool toSystem)
{
    const auto own = static_cast<std::size_t>(sizeClass);
    if (toSystem && supplied[own] > 0)
        --supplied[own];
    for (std::size_t i = 0; i <= own; ++i)
        --held[i];
}

Share::Scope::Scope(Share& share, Supply supply_) : outer(measured), outerSupply(supply)
{
    share.held.fill(0);
    measured = &share;
    supply = supply_;
}

Share::Scope::~Scope()
{
    measured = outer;
    supply = outerSupply;
}

BackgroundScope::BackgroundScope()
{
    ++backgroundDepth;
}

BackgroundScope::~BackgroundScope()
{
    --backgroundDepth;
}

Statistics statistics()
{
    Statistics result;
    result.systemAllocations = systemAllocationCount.load(std::memory_order_relaxed);
    result.systemReleases = systemReleaseCount.load(std::memory_order_relaxed);
    // Counted from the slots here rather than kept in a shared counter,
    // which would add a second atomic read-modify-write to every take and give.
    for (int sizeClass = 0; sizeClass < kNumClasses; ++sizeClass)
        for (const std::atomic<void*>& slot : stores[static_cast<std::size_t>(sizeClass)].slots)
            if (slot.load(std::memory_order_relaxed) != nullptr)
                result.storedBytes += classBytes(sizeClass);
    return result;
}
} // namespace kitpool
