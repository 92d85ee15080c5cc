/*
 * Checks that CriticalSection can be entered again by its owner, keeps other threads out, and is
 * given back by ScopedLock on scope exit. Ownership is probed with TryEnter from a second thread,
 * since the owner itself would get in either way.
 */
#include "common/CriticalSection.h"

#include <gtest/gtest.h>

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
