// The screenshot's PNG writer: 8-bit RGBA, exactly the chunks IHDR, pHYs (5669 pixels per metre on
// both axes, 144 dots per inch), IDAT... and IEND, nothing else.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace veska {

// Writes width x height tightly packed RGBA pixels (top row first) to path, creating or truncating
// the file (mode 0666 before the umask). Throws std::runtime_error on failure with one of
// "Failed to create {path}: {reason}", "Failed to write PNG header: {reason}" or
// "Failed to write PNG data: {reason}"; a partly written file may remain. The file is closed in
// every case. Any thread.
void write_png(const std::filesystem::path& path, std::span<const std::uint8_t> rgba,
               std::uint32_t width, std::uint32_t height);

} // namespace veska
