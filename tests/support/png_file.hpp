// Reading back a PNG a test wrote: the file's bytes, big-endian fields and the chunk list, with
// the structure checked (signature, whole chunks, nothing after the last one).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace veska::test {

inline std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

struct PngChunk {
    std::string type;
    std::vector<std::uint8_t> data;
};

// The PNG's chunks as (type, data), in file order; fails the test on a broken structure.
inline std::vector<PngChunk> png_chunks(const std::vector<std::uint8_t>& file) {
    std::vector<PngChunk> chunks;
    static const std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() < 8 || std::memcmp(file.data(), SIGNATURE, 8) != 0) {
        ADD_FAILURE() << "no PNG signature";
        return chunks;
    }
    std::size_t at = 8;
    while (at < file.size()) {
        if (file.size() - at < 12) {
            ADD_FAILURE() << "truncated chunk at " << at;
            return chunks;
        }
        const std::size_t length = be32(&file[at]);
        if (file.size() - at - 12 < length) {
            ADD_FAILURE() << "chunk data past the end at " << at;
            return chunks;
        }
        PngChunk c;
        c.type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
        c.data.assign(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                      file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        chunks.push_back(std::move(c));
        at += 12 + length;
    }
    return chunks;
}

} // namespace veska::test
