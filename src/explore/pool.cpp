// Threads that live as long as the search: a thread made anew for every parallel step starts
// with an empty allocation cache and frees into another arena what an earlier thread allocated;
// that cost more than a second thread gained.
#include "explore/pool.hpp"

#include <system_error>

WorkerPool::WorkerPool(int threads) {
    // At the limit the stacks took all the address space: with the last of it gone, each thread's
    // first allocation (its arena) would fail. Fewer threads leave room.
    while (!start_workers(threads)) {
        threads = static_cast<int>(workers_.size() + 1) * 3 / 4;
        stop_workers();
        if (threads <= 1) break;
    }
}

bool WorkerPool::start_workers(int threads) {
    for (int w = 1; w < threads; w++) {
        try {
            workers_.emplace_back([this, w] { work(static_cast<std::size_t>(w)); });
        } catch (const std::system_error&) {
            return false;
        }
    }
    return true;
}

void WorkerPool::stop_workers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
    stopping_ = false;
}

WorkerPool::~WorkerPool() { stop_workers(); }

void WorkerPool::start(std::function<void(std::size_t, std::size_t)> job, std::size_t count) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = std::move(job);
        count_ = count;
        next_.store(0);
        busy_ = workers_.size();
        generation_++;
    }
    wake_.notify_all();
    drain(0);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
    job_ = nullptr;
}

void WorkerPool::drain(std::size_t w) {
    for (std::size_t i; (i = next_.fetch_add(1)) < count_;) job_(i, w);
}

void WorkerPool::work(std::size_t w) {
    std::uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
        }
        drain(w);
        std::lock_guard<std::mutex> lock(mutex_);
        if (--busy_ == 0) done_.notify_one();
    }
}
