/*
 * Redirects descriptor 2 into an in-memory file and returns what was written there as text. The
 * constructor claims a process-wide flag, so one capture runs at a time, then saves the old
 * descriptor and installs the memory file. peek reads along the way, and finish, which the
 * destructor also calls, restores the descriptor and keeps the text for later calls.
 */
#include "veska_host/stderr_capture.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "veska_host/host_error.hpp"

namespace veska::host {

namespace {

std::atomic<bool> capture_active{false};

void flush_streams() noexcept {
    std::fflush(stderr);
    try {
        std::cerr.flush();
    } catch (...) {
    }
}

// pread leaves the file offset alone. Descriptor 2 shares that offset after dup2, so moving it in
// peek would misplace later writes.
std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = pread(fd, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
    return text;
}

} // namespace

StderrCapture::StderrCapture() {
    if (capture_active.exchange(true)) {
        throw HostError("StderrCapture: a capture is already active");
    }
    // Text buffered before the capture belongs to the old stderr and must leave first.
    flush_streams();
    capture_fd_ = memfd_create("veska-host-stderr", MFD_CLOEXEC);
    if (capture_fd_ < 0) {
        capture_active.store(false);
        throw HostError(std::string("StderrCapture: memfd_create failed: ") + std::strerror(errno));
    }
    saved_fd_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved_fd_ < 0 || dup2(capture_fd_, STDERR_FILENO) < 0) {
        // Saved at once because close may overwrite errno.
        const int error = errno;
        if (saved_fd_ >= 0) {
            ::close(saved_fd_);
        }
        ::close(capture_fd_);
        capture_active.store(false);
        throw HostError(std::string("StderrCapture: cannot redirect descriptor 2: ") +
                        std::strerror(error));
    }
}

StderrCapture::~StderrCapture() {
    try {
        finish();
    } catch (...) {
        // Reading the capture failed (out of memory); the descriptor is restored already.
    }
}

std::string StderrCapture::finish() {
    if (finished_) {
        return text_;
    }
    // Set first so that a repeated call does not close the descriptors twice.
    finished_ = true;
    flush_streams();
    dup2(saved_fd_, STDERR_FILENO);
    ::close(saved_fd_);
    text_ = read_all(capture_fd_);
    ::close(capture_fd_);
    capture_active.store(false);
    return text_;
}

std::vector<std::string> StderrCapture::finish_lines() {
    return split_lines(finish());
}

std::string StderrCapture::peek() const {
    if (finished_) {
        return text_;
    }
    flush_streams();
    return read_all(capture_fd_);
}

// "a\n\nb\n" gives "a", "" and "b": blank lines are kept, but a final newline adds no entry.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

} // namespace veska::host
