// The explorer's worker threads: they live as long as the pool and run one job at a time, each
// job a count of independent items that the threads take one by one. Which thread runs an item
// decides nothing: every job writes only to places of its own item or of its thread, so a result
// is the same with any number of threads.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool {
public:
    // Starts threads - 1 threads beside the caller's. A thread that the system will not start
    // (no room for its stack, a process limit) is no error: the pool runs with three quarters of
    // the ones it had, so that the stacks leave room for the data that the threads allocate.
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The threads that run jobs, the caller's included.
    int size() const { return static_cast<int>(workers_.size()) + 1; }

    // Runs body(i, w) for i in [0, count), w the number of the thread (0: the caller's, up to
    // size() - 1), and returns when every item has run.
    template <typename Body>
    void run(std::size_t count, const Body& body) {
        if (workers_.empty() || count <= 1) {
            for (std::size_t i = 0; i < count; i++) body(i, 0);
            return;
        }
        start([&body](std::size_t i, std::size_t w) { body(i, w); }, count);
    }

private:
    bool start_workers(int threads);  // false when one would not start
    void stop_workers();
    void start(std::function<void(std::size_t, std::size_t)> job, std::size_t count);
    void drain(std::size_t w);
    void work(std::size_t w);
    bool await_job(std::uint64_t seen);  // false when the pool stops
    void await_workers();

    std::vector<std::thread> workers_;
    // A job's start and end are first awaited by spinning, and only then by sleeping: a search
    // runs hundreds of jobs a second, and a wake through the mutex and the condition variable
    // costs each thread a sleep and a reschedule per job. A change of generation_ or stopping_,
    // and the last decrement of busy_, are made or announced under the mutex, so that a thread
    // that has stopped spinning and sleeps is told of it.
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::function<void(std::size_t, std::size_t)> job_;
    std::size_t count_ = 0;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> busy_{0};
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<bool> stopping_{false};
};
