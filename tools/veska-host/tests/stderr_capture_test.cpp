#include "veska_host/stderr_capture.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "veska_host/host_error.hpp"

namespace veska::host {
namespace {

TEST(StderrCapture, CapturesStdioIostreamsAndRawWritesInOrder) {
    StderrCapture capture;
    std::fputs("[veska CLAP] first\n", stderr);
    std::cerr << "second line\n";
    const char raw[] = "third\n";
    ASSERT_EQ(::write(STDERR_FILENO, raw, sizeof raw - 1), static_cast<ssize_t>(sizeof raw - 1));
    std::fputs("no line end", stderr);
    EXPECT_EQ(capture.finish_lines(), (std::vector<std::string>{"[veska CLAP] first", "second line",
                                                                "third", "no line end"}));
}

TEST(StderrCapture, CapturesOtherThreadsAndLargeOutputWithoutBlocking) {
    // More than a pipe could hold (64 KiB): a capture through a pipe without a reader would hang.
    const std::string block(1 << 20, 'x');
    StderrCapture capture;
    std::thread writer([&] { std::fwrite(block.data(), 1, block.size(), stderr); });
    writer.join();
    EXPECT_EQ(capture.finish().size(), block.size());
}

TEST(StderrCapture, RestoresTheDescriptorAndForbidsNesting) {
    std::string first;
    {
        StderrCapture capture;
        EXPECT_THROW(StderrCapture nested, HostError);
        std::fputs("inside\n", stderr);
        EXPECT_EQ(capture.peek(), "inside\n");
        first = capture.finish();
        // finish is idempotent, and what is written after it is not captured.
        std::fputs("", stderr);
        EXPECT_EQ(capture.finish(), "inside\n");
    }
    EXPECT_EQ(first, "inside\n");
    // A later capture starts empty: the first one's file is not reused.
    StderrCapture again;
    std::fputs("later\n", stderr);
    EXPECT_EQ(again.finish(), "later\n");
}

TEST(StderrSplitLines, KeepsEmptyLinesButNoEmptyTail) {
    EXPECT_EQ(split_lines(""), std::vector<std::string>{});
    EXPECT_EQ(split_lines("a\n\nb\n"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(split_lines("\n"), (std::vector<std::string>{""}));
    EXPECT_EQ(split_lines("tail"), (std::vector<std::string>{"tail"}));
}

} // namespace
} // namespace veska::host
