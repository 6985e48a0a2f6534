// The process-wide pool of background worker threads. It starts only when a plug-in hands the
// framework background entries; Torvellin hands none, so in practice it never starts.
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace veska {

using BackgroundEntry = std::shared_ptr<std::function<void()>>;

class TaskPool {
public:
    // Starts the pool once per process (concurrent callers wait for the first); later calls
    // return the running pool. Main thread.
    static TaskPool& start();
    // True once start() has run in this process. Any thread.
    static bool started() noexcept;

    // Queues an entry for a worker; false when the 4096-entry queue is full (the entry is then
    // not run). Any thread; does not block.
    bool try_submit(BackgroundEntry entry) noexcept;
    std::size_t worker_count() const noexcept;

private:
    TaskPool();
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// Keeps this shared library resident even after the host unloads it (re-opens the file that
// holds our own code with RTLD_NODELETE | RTLD_NOLOAD). Failures are ignored. Main thread.
void pin_library() noexcept;

// True once pin_library has succeeded in this process (for tests).
bool library_pinned() noexcept;

} // namespace veska
