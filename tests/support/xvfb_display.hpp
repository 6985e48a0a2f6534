// A private X server for the tests of one process: Xvfb on a display number it picks itself
// (-displayfd), with DISPLAY pointing at it while the object lives. Nothing depends on a display
// that was already there. Also: running a helper program (xdotool) and waiting for a condition.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace veska::test {

// Runs argv[0] (looked up in PATH) with the arguments and the process's environment, with the
// NAME=value entries of extra_env added (replacing a variable of the same name), and waits; its
// exit status, or -1 when it could not be run.
inline int run_program(const std::vector<std::string>& args,
                       const std::vector<std::string>& extra_env = {}) {
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : extra_env) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const bool replaced = std::any_of(extra_env.begin(), extra_env.end(), [&](const auto& x) {
            const std::size_t eq = x.find('=');
            return entry.substr(0, entry.find('=')) == std::string_view(x).substr(0, eq);
        });
        if (!replaced) {
            envp.push_back(*e);
        }
    }
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Polls pred every 5 ms until it holds or timeout has passed; whether it held.
template <typename Pred>
bool wait_until(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class XvfbDisplay {
public:
    explicit XvfbDisplay(const char* screen = "1920x1200x24") {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            error_ = "no pipe";
            return;
        }
        // The server writes its display number to descriptor 3 of its own.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args = {"Xvfb", "-displayfd", "3",   "-screen", "0",
                                         screen, "-nolisten",  "tcp", "-noreset"};
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) {
            pid_ = -1;
            ::close(fds[0]);
            error_ = "Xvfb could not be started (is the xvfb package installed?)";
            return;
        }
        std::string number;
        pollfd pfd{fds[0], POLLIN, 0};
        while (number.find('\n') == std::string::npos && ::poll(&pfd, 1, 10000) > 0) {
            char buf[32];
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            number.append(buf, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        const std::size_t end = number.find('\n');
        if (end == std::string::npos || end == 0) {
            error_ = "Xvfb did not report a display";
            return;
        }
        number.resize(end);
        name_ = std::string(1, ':') + number;
        if (const char* old = std::getenv("DISPLAY")) {
            old_display_ = old;
        }
        ::setenv("DISPLAY", name_.c_str(), 1);
    }
    ~XvfbDisplay() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (!name_.empty()) {
            if (old_display_) {
                ::setenv("DISPLAY", old_display_->c_str(), 1);
            } else {
                ::unsetenv("DISPLAY");
            }
        }
    }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool ok() const { return !name_.empty(); }
    const std::string& name() const { return name_; }
    const std::string& error() const { return error_; }

private:
    pid_t pid_ = -1;
    std::string name_;
    std::string error_;
    std::optional<std::string> old_display_;
};

} // namespace veska::test
