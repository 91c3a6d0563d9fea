#include "kit/KitPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace
{
TEST(KitPool, ReleasedBlocksServeTheNextRequestsOfTheirClass)
{
    if (!kitpool::recycles())
        GTEST_SKIP() << "blocks go straight to the system in this build";
    // Sizes that share a class with these are served from what came back.
    for (std::size_t bytes : { std::size_t { 1 }, std::size_t { 3000 }, std::size_t { 100000 } })
    {
        kitpool::release(kitpool::allocate(bytes));
        const kitpool::Statistics before = kitpool::statistics();
        for (int i = 0; i < 100; ++i)
        {
            void* block = kitpool::allocate(bytes);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 64, 0u);
            std::memset(block, 0x5a, bytes);
            kitpool::release(block);
        }
        EXPECT_EQ(kitpool::statistics().systemAllocations, before.systemAllocations) << bytes;
    }
}

// Work off the audio thread takes nothing from the stores and gives nothing
// back, while a block it releases that came from a store may still be reused.
TEST(KitPool, ABackgroundScopeLeavesTheStoresAlone)
{
    if (!kitpool::recycles())
        GTEST_SKIP() << "blocks go straight to the system in this build";
    const std::size_t bytes = 5000;
    kitpool::reserve(bytes, 4);
    const kitpool::Statistics before = kitpool::statistics();
    {
        const kitpool::BackgroundScope background;
        std::vector<void*> burst;
        for (int i = 0; i < 64; ++i)
            burst.push_back(kitpool::allocate(bytes));
        EXPECT_EQ(kitpool::statistics().storedBytes, before.storedBytes);
        for (void* block : burst)
            kitpool::release(block);
        EXPECT_EQ(kitpool::statistics().storedBytes, before.storedBytes);
    }
    const kitpool::Statistics after = kitpool::statistics();
    EXPECT_EQ(after.systemAllocations, before.systemAllocations);
    EXPECT_EQ(after.systemReleases, before.systemReleases);
    void* block = kitpool::allocate(bytes);
    EXPECT_LT(kitpool::statistics().storedBytes, after.storedBytes);
    kitpool::release(block);

    // Set-up storage made there and released later, elsewhere, goes back to
    // the system too: it would take the room of blocks that audio threads hold.
    std::vector<void*> setUp;
    {
        const kitpool::BackgroundScope background;
        for (int i = 0; i < 64; ++i)
            setUp.push_back(kitpool::allocate(bytes));
    }
    for (void* made : setUp)
        kitpool::release(made);
    EXPECT_EQ(kitpool::statistics().storedBytes, after.storedBytes);
}

// A block road in miniature: per channel a sample buffer of the block's
// length, one of doubles and one a little longer, beside fixed-size records,
// all held at once and given back when the block ends.
void runBlock(int length)
{
    std::vector<void*> taken;
    for (int channel = 0; channel < 3; ++channel)
        for (std::size_t bytes :
             { 4 * std::size_t(length), 8 * std::size_t(length), 4 * std::size_t(length) + 64, std::size_t { 96 } })
            taken.push_back(kitpool::allocate(bytes));
    for (void* block : taken)
        kitpool::release(block);
}

TEST(KitPool, AfterTheLongestBlockEveryShorterLengthIsServedFromTheStores)
{
    if (!kitpool::recycles())
        GTEST_SKIP() << "blocks go straight to the system in this build";
    constexpr int longest = 1000;
    kitpool::Share share;
    const auto measured = [&share](int length)
    {
        const kitpool::Share::Scope scope(share);
        runBlock(length);
    };
    const kitpool::Statistics before = kitpool::statistics();
    measured(longest);
    share.reserve();
    const kitpool::Statistics primed = kitpool::statistics();
    // What the block holds at once, and as much again in smaller classes at most.
    constexpr std::uint64_t heldAtOnce = 3 * (4096 + 8192 + 4096 + 128);
    EXPECT_LE(primed.storedBytes - before.storedBytes, 2 * heldAtOnce);
    for (int length = longest; length >= 1; --length)
        measured(length);
    EXPECT_EQ(kitpool::statistics().systemAllocations, primed.systemAllocations);

    // Preparing again with nothing new to serve adds nothing.
    measured(longest);
    share.reserve();
    share.reserve();
    EXPECT_EQ(kitpool::statistics().storedBytes, primed.storedBytes);
}

// An instance's first block, while others play, takes none of the blocks
// that wait for them, and leaves none of its passing ones behind; its share
// then brings what it measured.
TEST(KitPool, AScopeSuppliedByTheSystemLeavesTheWaitingBlocksAlone)
{
    if (!kitpool::recycles())
        GTEST_SKIP() << "blocks go straight to the system in this build";
    constexpr int longest = 700;
    kitpool::reserve(4 * longest, 8);
    kitpool::Share share;
    const kitpool::Statistics before = kitpool::statistics();
    {
        const kitpool::Share::Scope scope(share, kitpool::Share::Supply::system);
        std::vector<void*> held;
        for (int i = 0; i < 3; ++i)
            held.push_back(kitpool::allocate(4 * longest));
        EXPECT_EQ(kitpool::statistics().storedBytes, before.storedBytes);
        for (void* block : held)
            kitpool::release(block);
        runBlock(longest);
    }
    EXPECT_EQ(kitpool::statistics().storedBytes, before.storedBytes);
    share.reserve();
    const kitpool::Statistics primed = kitpool::statistics();
    EXPECT_GT(primed.storedBytes, before.storedBytes);
    // Its blocks, at that length and every shorter one, and the blocks that
    // waited before, are all there for the taking.
    std::vector<void*> waited;
    for (int i = 0; i < 8; ++i)
        waited.push_back(kitpool::allocate(4 * longest));
    for (int length = longest; length >= 1; length -= 7)
    {
        const kitpool::Share::Scope scope(share);
        runBlock(length);
    }
    for (void* block : waited)
        kitpool::release(block);
    EXPECT_EQ(kitpool::statistics().systemAllocations, primed.systemAllocations);
}

// Instances that each hold their blocks at once, on threads of their own,
// hold more between them than the common bound of a class: each one's share
// makes room for its own, and the room goes with the share.
TEST(KitPool, SharesMakeRoomForInstancesThatHoldTheirBlocksAtOnce)
{
    if (!kitpool::recycles())
        GTEST_SKIP() << "blocks go straight to the system in this build";
    constexpr std::size_t bytes = 65536;
    constexpr int perInstance = 48; // 3 MiB: two instances pass the 4 MiB bound
    constexpr int numInstances = 4;
    const auto holdAll = [](std::vector<void*>& held)
    {
        for (int i = 0; i < perInstance; ++i)
            held.push_back(kitpool::allocate(bytes));
    };
    const auto giveAll = [](std::vector<void*>& held)
    {
        for (void* block : held)
            kitpool::release(block);
        held.clear();
    };
    const kitpool::Statistics before = kitpool::statistics();
    {
        std::vector<kitpool::Share> shares(numInstances);
        std::vector<std::vector<void*>> held(numInstances);
        for (int k = 0; k < numInstances; ++k)
        {
            {
                const kitpool::Share::Scope scope(shares[static_cast<std::size_t>(k)]);
                holdAll(held[static_cast<std::size_t>(k)]);
                giveAll(held[static_cast<std::size_t>(k)]);
            }
            shares[static_cast<std::size_t>(k)].reserve();
        }
        const kitpool::Statistics prepared = kitpool::statistics();
        // All at once, then all given back: nothing goes to or comes from the system.
        for (int round = 0; round < 3; ++round)
        {
            for (std::vector<void*>& blocks : held)
                holdAll(blocks);
            for (std::vector<void*>& blocks : held)
                giveAll(blocks);
        }
        const kitpool::Statistics after = kitpool::statistics();
        EXPECT_EQ(after.systemAllocations, prepared.systemAllocations);
        EXPECT_EQ(after.systemReleases, prepared.systemReleases);
    }
    // The shares are gone, and so are the blocks they brought.
    EXPECT_LE(kitpool::statistics().storedBytes, before.storedBytes);
}

// Instances with large blocks (hosts that announce some 65536 samples and
// more) playing on two audio threads, whose takes and gives interleave in any
// order: when one closes, the blocks of the others still wait for them.
TEST(KitPool, AShareThatGoesLeavesTheBlocksOfTheOthers)
{
    if (!kitpool::recycles())
        GTEST_SKIP() << "blocks go straight to the system in this build";
    struct Instance
    {
        kitpool::Share share;
        std::vector<void*> held;
    };
    struct Case
    {
        const char* name;
        std::size_t bytes;
        // The most an instance holds at once: more than a class keeps for
        // everyone, so that the blocks reach the slots the closing share made.
        int perBlock;
        int instances;
    };
    const Case cases[] {
        { "1 MiB, two instances", std::size_t { 1 } << 20, 6, 2 },
        { "1 MiB, three instances", std::size_t { 1 } << 20, 5, 3 },
        { "256 KiB, two instances", std::size_t { 256 } << 10, 24, 2 },
    };
    for (const Case& c : cases)
    {
        std::mt19937 random(43);
        const auto takeAll = [&](Instance& instance)
        {
            const kitpool::Share::Scope scope(instance.share);
            while (static_cast<int>(instance.held.size()) < c.perBlock)
                instance.held.push_back(kitpool::allocate(c.bytes));
        };
        const auto giveAll = [&](Instance& instance)
        {
            const kitpool::Share::Scope scope(instance.share);
            for (void* block : instance.held)
                kitpool::release(block);
            instance.held.clear();
        };
        // One of them takes a block or gives one of its blocks back.
        const auto play = [&](std::vector<std::unique_ptr<Instance>>& playing, int steps)
        {
            for (int s = 0; s < steps; ++s)
            {
                Instance& instance =
                    *playing[std::uniform_int_distribution<std::size_t>(0, playing.size() - 1)(random)];
                const kitpool::Share::Scope scope(instance.share);
                const int holds = static_cast<int>(instance.held.size());
                if (holds == 0 || (holds < c.perBlock && random() % 2 == 0))
                {
                    instance.held.push_back(kitpool::allocate(c.bytes));
                    continue;
                }
                const auto given =
                    instance.held.begin() + std::uniform_int_distribution<std::ptrdiff_t>(0, holds - 1)(random);
                kitpool::release(*given);
                instance.held.erase(given);
            }
        };
        int trialsWithSystemCalls = 0;
        for (int trial = 0; trial < 200; ++trial)
        {
            std::vector<std::unique_ptr<Instance>> playing;
            for (int k = 0; k < c.instances; ++k)
            {
                playing.push_back(std::make_unique<Instance>());
                takeAll(*playing.back());
                giveAll(*playing.back());
                playing.back()->share.reserve();
            }
            play(playing, 64);
            // One closes, its blocks given back, while the others hold theirs.
            const auto closing =
                playing.begin() + std::uniform_int_distribution<std::ptrdiff_t>(0, c.instances - 1)(random);
            giveAll(**closing);
            playing.erase(closing);
            const kitpool::Statistics closed = kitpool::statistics();
            play(playing, 64);
            const kitpool::Statistics after = kitpool::statistics();
            if (after.systemAllocations != closed.systemAllocations || after.systemReleases != closed.systemReleases)
                ++trialsWithSystemCalls;
            for (std::unique_ptr<Instance>& instance : playing)
                giveAll(*instance);
        }
        EXPECT_EQ(trialsWithSystemCalls, 0) << c.name;
    }
}

TEST(KitPool, WhatItKeepsIsBounded)
{
    if (!kitpool::recycles())
        GTEST_SKIP() << "blocks go straight to the system in this build";
    // Far more blocks than a class stores come back: the surplus goes to the
    // system, and what stays is within the per-class bound.
    std::vector<void*> blocks;
    for (int i = 0; i < 3000; ++i)
        blocks.push_back(kitpool::allocate(16384));
    const kitpool::Statistics before = kitpool::statistics();
    for (void* block : blocks)
        kitpool::release(block);
    const kitpool::Statistics after = kitpool::statistics();
    EXPECT_GT(after.systemReleases, before.systemReleases);
    EXPECT_LE(after.storedBytes - before.storedBytes, std::uint64_t { 4 } << 20);

    kitpool::reserve(16384, 8);
    const kitpool::Statistics reserved = kitpool::statistics();
    std::vector<void*> again;
    for (int i = 0; i < 8; ++i)
        again.push_back(kitpool::allocate(16384));
    EXPECT_EQ(kitpool::statistics().systemAllocations, reserved.systemAllocations);
    for (void* block : again)
        kitpool::release(block);
}

// Blocks made on one thread and given back on another, by several threads at
// once: every block reaches exactly one owner (its contents stay its own).
TEST(KitPool, BlocksMoveBetweenThreads)
{
    constexpr int kThreads = 4, kRounds = 2000;
    std::mutex handOverLock;
    std::vector<void*> handOver;
    std::atomic<int> corrupted { 0 };
    auto worker = [&](int id)
    {
        for (int round = 0; round < kRounds; ++round)
        {
            const std::size_t bytes = 64u << ((round + id) % 6);
            auto* block = static_cast<unsigned char*>(kitpool::allocate(bytes));
            std::memset(block, id + 1, bytes);
            for (std::size_t i = 0; i < bytes; i += 61)
                corrupted += block[i] != id + 1 ? 1 : 0;
            void* other = nullptr;
            {
                std::lock_guard<std::mutex> lock(handOverLock);
                handOver.push_back(block);
                if (handOver.size() > 8)
                {
                    other = handOver.front();
                    handOver.erase(handOver.begin());
                }
            }
            kitpool::release(other);
        }
    };
    std::vector<std::thread> threads;
    for (int id = 0; id < kThreads; ++id)
        threads.emplace_back(worker, id);
    for (std::thread& thread : threads)
        thread.join();
    for (void* block : handOver)
        kitpool::release(block);
    EXPECT_EQ(corrupted.load(), 0);
}
} // namespace
