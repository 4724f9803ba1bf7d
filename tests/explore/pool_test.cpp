// The worker pool: every item of every job runs exactly once, on a thread of the pool, and a
// job returns only once all its items have run; jobs follow one another at once (the threads
// still spinning) or after a pause (the threads asleep), and a pool ends in either state.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

#include "explore/pool.hpp"

namespace {

// Runs jobs of the given sizes one after the other, each after pause; checks after each job that
// every item ran once, on a thread the pool has.
void run_jobs(WorkerPool& pool, const std::vector<std::size_t>& counts, std::chrono::microseconds pause) {
    for (std::size_t job = 0; job < counts.size(); job++) {
        std::size_t count = counts[job];
        std::vector<std::atomic<int>> runs(count);
        std::atomic<int> outside{0};
        pool.run(count, [&](std::size_t i, std::size_t w) {
            runs[i].fetch_add(1);
            if (w >= static_cast<std::size_t>(pool.size())) outside.fetch_add(1);
        });
        int missing = 0, repeated = 0;
        for (const std::atomic<int>& r : runs) {
            missing += r.load() == 0;
            repeated += r.load() > 1;
        }
        ASSERT_EQ(missing, 0) << "job " << job << " of " << count << " items";
        ASSERT_EQ(repeated, 0) << "job " << job << " of " << count << " items";
        ASSERT_EQ(outside.load(), 0) << "job " << job;
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
    }
}

struct PoolCase {
    int threads;
    std::chrono::microseconds pause;  // between jobs: none keeps the threads spinning
    std::size_t jobs;
};

TEST(WorkerPool, EveryItemOfEveryJobRunsOnceOnOneOfItsThreads) {
    const PoolCase cases[] = {
        {1, std::chrono::microseconds(0), 50},
        {2, std::chrono::microseconds(0), 3000},
        {4, std::chrono::microseconds(0), 3000},
        {8, std::chrono::microseconds(0), 2000},
        {4, std::chrono::microseconds(3000), 40},
        {8, std::chrono::microseconds(3000), 40},
    };
    for (const PoolCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, pause " << c.pause.count() << " us");
        WorkerPool pool(c.threads);
        EXPECT_EQ(pool.size(), c.threads);
        std::vector<std::size_t> counts;
        for (std::size_t j = 0; j < c.jobs; j++) counts.push_back(j % 7 == 0 ? 1 : 2 + j % 61);
        run_jobs(pool, counts, c.pause);
    }
}

// Every thread takes part: a job whose items wait until all threads hold one ends only if each
// thread has been woken for it, whether it was spinning or asleep.
TEST(WorkerPool, EveryThreadIsWokenForAJob) {
    for (auto pause : {std::chrono::microseconds(0), std::chrono::microseconds(3000)}) {
        SCOPED_TRACE(testing::Message() << "pause " << pause.count() << " us");
        WorkerPool pool(4);
        const int threads = pool.size();  // fewer if the system would not start them all
        for (int job = 0; job < 20; job++) {
            std::atomic<int> arrived{0};
            std::vector<std::atomic<int>> by_thread(static_cast<std::size_t>(threads));
            pool.run(static_cast<std::size_t>(threads), [&](std::size_t, std::size_t w) {
                by_thread[w].fetch_add(1);
                arrived.fetch_add(1);
                while (arrived.load() < threads) std::this_thread::yield();
            });
            for (int w = 0; w < threads; w++) ASSERT_EQ(by_thread[static_cast<std::size_t>(w)].load(), 1);
            std::this_thread::sleep_for(pause);
        }
    }
}

// A pool ends whether its threads still spin after a job or already sleep.
TEST(WorkerPool, EndsWithItsThreadsSpinningOrAsleep) {
    for (auto pause : {std::chrono::microseconds(0), std::chrono::microseconds(3000)}) {
        std::atomic<int> items{0};
        {
            WorkerPool pool(6);
            pool.run(100, [&](std::size_t, std::size_t) { items.fetch_add(1); });
            std::this_thread::sleep_for(pause);
        }
        EXPECT_EQ(items.load(), 100);
    }
}

}  // namespace
