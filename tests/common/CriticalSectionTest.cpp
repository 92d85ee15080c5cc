#include "common/CriticalSection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using kp::CriticalSection;
using kp::ScopedLock;

TEST(CriticalSection, SameThreadMayEnterAgain) {
    CriticalSection cs;
    ScopedLock outer(cs);
    {
        ScopedLock inner(cs); // would deadlock on a non-recursive lock
    }
    // Still held by this thread once: another thread must not get in.
    bool otherGotIn = true;
    std::thread([&] { otherGotIn = cs.TryEnter(); if (otherGotIn) cs.Leave(); }).join();
    EXPECT_FALSE(otherGotIn);
}

TEST(CriticalSection, ScopedLockReleasesOnEveryExit) {
    CriticalSection cs;
    auto throwing = [&] {
        ScopedLock lock(cs);
        throw 1;
    };
    EXPECT_ANY_THROW(throwing());
    bool otherGotIn = false;
    // The probing thread leaves what it entered, so the section is free before cs is destroyed.
    std::thread([&] { otherGotIn = cs.TryEnter(); if (otherGotIn) cs.Leave(); }).join();
    EXPECT_TRUE(otherGotIn);
}

TEST(CriticalSection, SerialisesReadModifyWrite) {
    CriticalSection cs;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                // The lock spans both the read and the write; without it two threads could store
                // the same sum and the total fall short of 4 * 20000.
                ScopedLock lock(cs);
                counter = counter + 1;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(counter, 80000);
}

// A loop that holds the lock for a step and enters it again at once after each step, like the
// acquisition: a thread asking meanwhile gets it when the step under way ends. The holder
// counts its steps, so the check does not depend on this machine's speed; it gives up after
// kGiveUp steps, so a lock that lets the loop keep it fails the test instead of hanging it.
TEST(CriticalSection, AWaiterGetsInWhenTheHoldersStepEnds) {
    constexpr int kGiveUp = 3000;
    CriticalSection cs;
    std::atomic<int> steps{0};
    std::atomic<bool> run{true};
    std::thread loop([&] {
        while (run && steps < kGiveUp) {
            ScopedLock lock(cs);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++steps;
        }
    });
    while (steps == 0)
        std::this_thread::yield();
    int worst = 0;
    for (int round = 0; round < 40 && steps < kGiveUp; ++round) {
        const int before = steps;
        {
            ScopedLock lock(cs);
            worst = std::max(worst, steps - before);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300 * (round % 7)));
    }
    run = false;
    loop.join();
    // One step under way, one more if the loop entered again just before this thread asked;
    // the rest is room for a busy machine.
    EXPECT_LE(worst, 20);
    EXPECT_LT(steps, kGiveUp);
}

// Entering again from inside does not queue behind waiters (that would deadlock the holder),
// and a waiter gets in once the outermost level is left.
TEST(CriticalSection, TheHolderEntersAgainPastAWaiter) {
    CriticalSection cs;
    std::atomic<bool> waiterIn{false};
    cs.Enter();
    std::thread waiter([&] {
        ScopedLock lock(cs);
        waiterIn = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the waiter is queued by now
    cs.Enter();
    EXPECT_TRUE(cs.TryEnter());
    cs.Leave();
    cs.Leave();
    EXPECT_FALSE(waiterIn);
    cs.Leave();
    waiter.join();
    EXPECT_TRUE(waiterIn);
    // Free again: this thread gets it at once.
    EXPECT_TRUE(cs.TryEnter());
    cs.Leave();
}
