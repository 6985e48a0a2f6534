// Shared libraries hidden from a child process, as on a machine without them: a folder holding an
// empty file in each library's name goes first on the child's LD_LIBRARY_PATH, so the child's
// loader finds that file, cannot load it and fails to open the library.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace veska::test {

// Makes dir with an empty file for each name, and answers the LD_LIBRARY_PATH value that puts dir
// before this process's own path.
inline std::string hide_libraries(const std::filesystem::path& dir,
                                  const std::vector<std::string>& names) {
    std::filesystem::create_directories(dir);
    for (const std::string& name : names) {
        std::ofstream(dir / name).flush();
    }
    std::string path = dir.string();
    if (const char* old = std::getenv("LD_LIBRARY_PATH"); old != nullptr && *old != '\0') {
        path += std::string(":") + old;
    }
    return path;
}

} // namespace veska::test
