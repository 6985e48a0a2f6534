/*
 * Runs background entries on detached threads that share one lock-free queue. start() creates the
 * pool once, and its constructor spawns the workers and pins the library. try_submit then boxes an
 * entry on the heap and queues it; the worker that pops it runs and frees it.
 */
#include "veska/core/task_pool.hpp"

#include "veska/core/run_guard.hpp"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <boost/lockfree/queue.hpp>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include <unistd.h>

namespace veska {

namespace {

std::atomic<bool> g_started{false};
std::atomic<bool> g_pinned{false};

} // namespace

struct TaskPool::Impl {
    // Boost's queue needs trivially copyable elements, so each entry travels as an owning pointer.
    boost::lockfree::queue<BackgroundEntry*, boost::lockfree::capacity<4096>> queue;
    // Written only by the constructor, before start() hands the pool out, so worker_count needs no
    // lock.
    std::size_t workers = 0;

    void run_worker() noexcept {
        for (;;) {
            BackgroundEntry* entry = nullptr;
            if (queue.pop(entry)) {
                try {
                    if (*entry && **entry) {
                        (**entry)();
                    }
                } catch (...) {
                    // A failing entry must not end the worker (or the host).
                }
                // Reached after a failure too, so the box is freed either way. The continue drains
                // waiting entries without sleeping.
                delete entry;
                continue;
            }
            // Nothing wakes a worker, so an entry may wait up to about a second when all are idle.
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
};

TaskPool::TaskPool() : impl_(std::make_shared<Impl>()) {
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    // Leaves one processor free: 8 online give 7 workers. One processor, or a failed query (-1),
    // gives 1.
    const std::size_t wanted = n > 1 ? static_cast<std::size_t>(n - 1) : 1;
    for (std::size_t i = 0; i < wanted; ++i) {
        try {
            // Each worker holds its own reference to the Impl. The thread name's 15 characters are
            // the most Linux accepts.
            std::thread worker([impl = impl_] { impl->run_worker(); });
            ::pthread_setname_np(worker.native_handle(), "veska-task-pool");
            worker.detach();
            ++impl_->workers;
        } catch (const std::system_error& e) {
            write_stderr(std::string("[veska] task-pool worker spawn failed: ") + e.what() + "\n");
            break;
        }
    }
    // Detached workers run this library's code without end, so unloading it would pull that code
    // from under them.
    if (impl_->workers > 0) {
        pin_library();
    }
}

TaskPool& TaskPool::start() {
    // Workers hold the pool for ever; it is never stopped, so it is never destroyed either.
    static TaskPool* pool = [] {
        auto* p = new TaskPool();
        g_started.store(true, std::memory_order_release);
        return p;
    }();
    return *pool;
}

bool TaskPool::started() noexcept { return g_started.load(std::memory_order_acquire); }

bool TaskPool::try_submit(BackgroundEntry entry) noexcept {
    BackgroundEntry* boxed = nullptr;
    try {
        boxed = new BackgroundEntry(std::move(entry));
    } catch (...) {
        return false;
    }
    // The queue did not take the pointer, so the box is still ours to free.
    if (!impl_->queue.bounded_push(boxed)) {
        delete boxed;
        return false;
    }
    return true;
}

std::size_t TaskPool::worker_count() const noexcept { return impl_->workers; }

void pin_library() noexcept {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&pin_library), &info) == 0 || info.dli_fname == nullptr) {
        return;
    }
    // RTLD_NOLOAD finds the copy already loaded and never maps another. The handle is not closed.
    if (::dlopen(info.dli_fname, RTLD_NOW | RTLD_NODELETE | RTLD_NOLOAD) != nullptr) {
        g_pinned.store(true, std::memory_order_release);
    }
}

bool library_pinned() noexcept { return g_pinned.load(std::memory_order_acquire); }

} // namespace veska
