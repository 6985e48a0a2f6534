// Opening web links in the user's browser through "xdg-open".
#pragma once

#include <string>

namespace veska {

// Runs "xdg-open" with url as its only argument (posix_spawnp with an argument vector: no shell,
// so the text is never interpreted; every descriptor above 2 closed in the child) and waits for it
// to exit. Any failure (no xdg-open, a failing spawn, a failing exit) is ignored. Any thread but
// the audio thread; blocks.
void open_url(const std::string& url) noexcept;

// Starts a detached thread that runs open_url(url), without waiting. This library stays loaded
// while such a thread may run (it is pinned: a host that unloads the plug-in meanwhile would
// otherwise pull the thread's code from under it). When no thread can be started the link is not
// opened. Window thread.
void launch_url(std::string url) noexcept;

} // namespace veska
