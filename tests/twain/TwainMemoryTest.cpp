// The handle layer behind every TWAIN container and transfer buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "twain/TwainMemory.h"
#include "twain/dsm/Dsm.h"

namespace {

TEST(TwainMemory, BlocksAreZeroFilledStableAndCounted) {
    const std::size_t before = TwainMemLiveCount();
    TW_HANDLE h = TwainMemAllocate(100);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(TwainMemLiveCount(), before + 1);
    EXPECT_EQ(TwainMemSize(h), 100u);
    auto* p = static_cast<std::uint8_t*>(TwainMemLock(h));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0) << i;
    std::memset(p, 0xAB, 100);
    EXPECT_TRUE(TwainMemUnlock(h));
    // The block never moves: a second lock gives the same address and bytes.
    auto* again = static_cast<std::uint8_t*>(TwainMemLock(h));
    EXPECT_EQ(again, p);
    EXPECT_EQ(again[99], 0xAB);
    TwainMemUnlock(h);
    EXPECT_TRUE(TwainMemFree(h));
    EXPECT_EQ(TwainMemLiveCount(), before);
}

TEST(TwainMemory, NullUnknownAndFreedHandlesAreRefused) {
    EXPECT_EQ(TwainMemAllocate(0), nullptr);
    TW_HANDLE freed = TwainMemAllocate(8);
    ASSERT_TRUE(TwainMemFree(freed));
    const std::size_t before = TwainMemLiveCount();
    // A handle is a number, never an address: freed, made-up and null handles
    // are refused without touching memory.
    int local = 0;
    for (TW_HANDLE h : {static_cast<TW_HANDLE>(nullptr), freed, static_cast<TW_HANDLE>(&local),
                        reinterpret_cast<TW_HANDLE>(static_cast<std::uintptr_t>(0x1234))}) {
        EXPECT_EQ(TwainMemLock(h), nullptr);
        EXPECT_FALSE(TwainMemUnlock(h));
        EXPECT_FALSE(TwainMemFree(h));
        EXPECT_EQ(TwainMemSize(h), 0u);
        EXPECT_EQ(TwainMemTakeOver(h).data, nullptr);
    }
    EXPECT_EQ(TwainMemLiveCount(), before);
}

TEST(TwainMemory, ManagerFunctionsUseTheSameBlocks) {
    // What the manager hands out and what the application side uses without
    // a manager are one layer: a block from one is freed by the other.
    TW_HANDLE fromManager = DSM_MemAllocate(16);
    ASSERT_NE(fromManager, nullptr);
    EXPECT_EQ(TwainMemSize(fromManager), 16u);
    EXPECT_TRUE(TwainMemFree(fromManager));
    TW_HANDLE fromLayer = TwainMemAllocate(16);
    const std::size_t before = TwainMemLiveCount();
    EXPECT_NE(DSM_MemLock(fromLayer), nullptr);
    DSM_MemUnlock(fromLayer);
    DSM_MemFree(fromLayer);
    EXPECT_EQ(TwainMemLiveCount(), before - 1);
    // Null handles and a zero size are ignored (and logged when the
    // manager's log is on).
    EXPECT_EQ(DSM_MemAllocate(0), nullptr);
    EXPECT_EQ(DSM_MemLock(nullptr), nullptr);
    DSM_MemUnlock(nullptr);
    DSM_MemFree(nullptr);
    EXPECT_EQ(TwainMemLiveCount(), before - 1);
}

// A block freed while another party holds it locked (a source that frees
// the image it just handed over while the application writes from it)
// stays whole until its last lock ends: the handle is dead at once, the
// memory goes with the holder's unlock.
TEST(TwainMemory, ABlockFreedWhileLockedLivesUntilItsLastUnlock) {
    const std::size_t before = TwainMemLiveCount();
    TW_HANDLE h = TwainMemAllocate(4096);
    auto* held = static_cast<std::uint8_t*>(TwainMemLock(h));
    ASSERT_NE(held, nullptr);
    std::memset(held, 0x5A, 4096);
    ASSERT_NE(TwainMemLock(h), nullptr);  // locked twice
    // Freed from another thread while locked.
    bool freed = false;
    std::thread([&] { freed = TwainMemFree(h); }).join();
    EXPECT_TRUE(freed);
    EXPECT_EQ(TwainMemLiveCount(), before + 1) << "the block went while it was locked";
    // The handle is dead to everyone but the holders' unlocks.
    EXPECT_EQ(TwainMemLock(h), nullptr);
    EXPECT_EQ(TwainMemSize(h), 0u);
    std::uint8_t byte = 0;
    EXPECT_FALSE(TwainMemRead(h, 0, &byte, 1));
    EXPECT_FALSE(TwainMemFree(h));
    // The holder still reads its bytes.
    int intact = 0;
    for (int i = 0; i < 4096; ++i) intact += held[i] == 0x5A;
    EXPECT_EQ(intact, 4096);
    EXPECT_TRUE(TwainMemUnlock(h));
    EXPECT_EQ(TwainMemLiveCount(), before + 1) << "one lock is still held";
    EXPECT_TRUE(TwainMemUnlock(h));
    EXPECT_EQ(TwainMemLiveCount(), before);
    // Gone for good now.
    EXPECT_FALSE(TwainMemUnlock(h));
}

// A block taken over (the image a source handed over) is the taker's at
// once, whatever locks were held on it: the handle is dead for every party,
// and nothing done with it afterwards (an unlock too many, a free, a lock
// kept for ever) reaches the memory or keeps it in the layer. A block freed
// while still locked cannot be taken.
TEST(TwainMemory, ABlockTakenOverIsTheTakersWhateverLocksWereHeld) {
    const std::size_t before = TwainMemLiveCount();
    for (const int locks : {0, 1, 3}) {
        SCOPED_TRACE(std::to_string(locks) + " locks held");
        TW_HANDLE h = TwainMemAllocate(4096);
        auto* bytes = static_cast<std::uint8_t*>(TwainMemLock(h));
        ASSERT_NE(bytes, nullptr);
        std::memset(bytes, 0xC3, 4096);
        TwainMemUnlock(h);
        for (int i = 0; i < locks; ++i) ASSERT_NE(TwainMemLock(h), nullptr);
        TwainMemBlock block = TwainMemTakeOver(h);
        ASSERT_NE(block.data, nullptr);
        EXPECT_EQ(block.data.get(), bytes) << "the memory was copied, not handed over";
        EXPECT_EQ(block.size, 4096u);
        EXPECT_EQ(TwainMemLiveCount(), before) << "the layer still holds a block taken over";
        // Whatever the other party does with its handle now, from its own
        // thread: it is refused and touches nothing.
        bool unlocked = true, freed = true, locked = true, read = true;
        std::thread([&] {
            unlocked = TwainMemUnlock(h);
            freed = TwainMemFree(h);
            std::uint8_t byte = 0;
            read = TwainMemRead(h, 0, &byte, 1);
            locked = TwainMemLock(h) != nullptr;
        }).join();
        EXPECT_FALSE(unlocked);
        EXPECT_FALSE(freed);
        EXPECT_FALSE(read);
        EXPECT_FALSE(locked);
        EXPECT_EQ(TwainMemSize(h), 0u);
        EXPECT_EQ(TwainMemTakeOver(h).data, nullptr) << "taken twice";
        int intact = 0;
        for (std::size_t i = 0; i < block.size; ++i) intact += block.data[i] == 0xC3;
        EXPECT_EQ(intact, 4096);
    }
    // Freed while locked: the handle is dead, only the holder's unlock
    // reaches it.
    TW_HANDLE h = TwainMemAllocate(64);
    ASSERT_NE(TwainMemLock(h), nullptr);
    ASSERT_TRUE(TwainMemFree(h));
    EXPECT_EQ(TwainMemTakeOver(h).data, nullptr);
    EXPECT_TRUE(TwainMemUnlock(h));
    EXPECT_EQ(TwainMemLiveCount(), before);
}

TEST(TwainMemory, ThreadsAllocateAndFreeSideBySide) {
    const std::size_t before = TwainMemLiveCount();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                TW_HANDLE h = TwainMemAllocate(static_cast<TW_UINT32>(16 + t + i));
                auto* p = static_cast<std::uint8_t*>(TwainMemLock(h));
                p[0] = static_cast<std::uint8_t>(t);
                TwainMemUnlock(h);
                TwainMemFree(h);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(TwainMemLiveCount(), before);
}

}  // namespace
