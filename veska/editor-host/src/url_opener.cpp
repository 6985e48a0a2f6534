#include "veska/editor_host/url_opener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "veska/core/task_pool.hpp"

extern char** environ;

namespace veska {

void open_url(const std::string& url) noexcept {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return;
    }
    // The host's descriptors (sockets, audio devices, files) must not leak into the browser.
    if (posix_spawn_file_actions_addclosefrom_np(&actions, 3) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return;
    }
    char program[] = "xdg-open";
    // posix_spawnp does not write through argv; the cast only satisfies its C signature.
    char* argv[] = {program, const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

void launch_url(std::string url) noexcept {
    pin_library();
    try {
        std::thread([text = std::move(url)] { open_url(text); }).detach();
    } catch (...) {
        // No thread: the link is not opened, and the frame goes on.
    }
}

} // namespace veska
