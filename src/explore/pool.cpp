// Threads that live as long as the search: a thread made anew for every parallel step starts
// with an empty allocation cache and frees into another arena what an earlier thread allocated;
// that cost more than a second thread gained.
#include "explore/pool.hpp"

#include <chrono>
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

namespace {

// How long a thread spins for the next job, or for the others to finish one, before it sleeps:
// longer than the caller's work between two jobs of one round, short enough that threads idle
// between searches soon leave the processors to others. A spinning thread yields at each
// turn, so that on a busy machine it gives its processor to a thread with work.
constexpr auto spin_time = std::chrono::microseconds(200);

template <typename Done>
bool spin_until(const Done& done) {
    auto until = std::chrono::steady_clock::now() + spin_time;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace

void WorkerPool::start(std::function<void(std::size_t, std::size_t)> job, std::size_t count) {
    job_ = std::move(job);
    count_ = count;
    next_.store(0);
    busy_.store(workers_.size());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        generation_++;
    }
    wake_.notify_all();
    drain(0);
    await_workers();
    job_ = nullptr;
}

void WorkerPool::await_workers() {
    if (spin_until([this] { return busy_.load() == 0; })) return;
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return busy_.load() == 0; });
}

bool WorkerPool::await_job(std::uint64_t seen) {
    auto ready = [&] { return stopping_.load() || generation_.load() != seen; };
    if (!spin_until(ready)) {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, ready);
    }
    return !stopping_.load();
}

void WorkerPool::drain(std::size_t w) {
    for (std::size_t i; (i = next_.fetch_add(1)) < count_;) job_(i, w);
}

void WorkerPool::work(std::size_t w) {
    std::uint64_t seen = 0;
    while (await_job(seen)) {
        seen = generation_.load();
        drain(w);
        if (busy_.fetch_sub(1) == 1) {
            std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_one();
        }
    }
}
