// Captures everything written to file descriptor 2 while it lives, so tests can compare the
// exact standard-error lines a plug-in writes. The descriptor is redirected to an anonymous
// in-memory file (no reader thread, so a plug-in that writes a lot cannot block on a full pipe)
// and restored by finish() or the destructor. C stdio's stderr and std::cerr are flushed at both
// ends.
//
// Main thread. Descriptor 2 is process-wide: while a capture is active, writes from every thread
// land in it, and captures must not overlap (a nested capture throws).
#pragma once

#include <string>
#include <vector>

namespace veska::host {

class StderrCapture {
public:
    // Starts capturing. Throws HostError when the redirection cannot be set up.
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Stops capturing (restoring descriptor 2) and answers everything captured. Later calls
    // answer the same text.
    std::string finish();
    // finish(), split at '\n'; a last line without a line end is kept, an empty tail is not.
    std::vector<std::string> finish_lines();

    // The text captured so far, without stopping.
    std::string peek() const;

private:
    int saved_fd_ = -1;
    int capture_fd_ = -1;
    bool finished_ = false;
    std::string text_;
};

// Splits text into lines at '\n' as finish_lines does.
std::vector<std::string> split_lines(const std::string& text);

} // namespace veska::host
