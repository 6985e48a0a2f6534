/*
 * Forms the guard's failure lines and writes them to standard error. None of these functions lets
 * an exception out, since they run while another is being handled.
 */
#include "veska/core/run_guard.hpp"

#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

namespace veska {

void write_stderr(std::string_view text) noexcept {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // A short write moves on by what was taken: 60 of 100 bytes leaves 40 for the next call.
        // EINTR is retried; another error drops the rest.
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void report_panic(std::string_view label, std::string_view callback, std::string_view type_name,
                  std::string_view message) noexcept {
    try {
        std::string line;
        line.reserve(64 + callback.size() + type_name.size() + message.size());
        line.append("[veska ").append(label).append("] panic in ").append(callback);
        line.append(" for ").append(type_name).append(": ").append(message).append("\n");
        write_stderr(line);
    } catch (...) {
        // Out of memory while reporting: nothing sensible is left to say.
    }
}

void report_process_panic(std::string_view label, std::string_view type_name,
                          std::string_view message) noexcept {
    report_panic(label, "process()", type_name, message);
}

std::string_view current_panic_message() noexcept {
    try {
        // Rethrows the exception in flight to learn its type; with none in flight this would
        // terminate the process. The returned view may point into that exception, so use it before
        // the catch block ends.
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "<non-string panic payload>";
}

} // namespace veska
