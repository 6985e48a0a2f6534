// Test-side pieces for preset and state tests: a writer of state envelopes and preset files (the
// plug-in itself never writes presets), a temporary folder and a scoped environment variable.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veska::test {

using Bytes = std::vector<std::uint8_t>;

inline void put_u32(Bytes& out, std::uint32_t v) {
    for (int s = 0; s < 32; s += 8) {
        out.push_back(static_cast<std::uint8_t>(v >> s));
    }
}

inline void put_u64(Bytes& out, std::uint64_t v) {
    for (int s = 0; s < 64; s += 8) {
        out.push_back(static_cast<std::uint8_t>(v >> s));
    }
}

// A state envelope with these (id, plain value) pairs, no custom state and an empty second block.
inline Bytes envelope(const std::vector<std::pair<std::uint32_t, double>>& values,
                      std::uint64_t identity, std::uint32_t version = 1) {
    Bytes out = {'O', 'A', 'S', 'T'};
    put_u32(out, version);
    put_u64(out, identity);
    put_u32(out, static_cast<std::uint32_t>(values.size()));
    for (const auto& [id, value] : values) {
        put_u32(out, id);
        std::uint64_t bits;
        std::memcpy(&bits, &value, 8);
        put_u64(out, bits);
    }
    put_u64(out, 0);
    put_u64(out, 0);
    return out;
}

// A preset file: "VKPS", version 1, the header text and the envelope.
inline Bytes preset_file(std::string_view header, const Bytes& env) {
    Bytes out = {'V', 'K', 'P', 'S'};
    put_u32(out, 1);
    put_u32(out, static_cast<std::uint32_t>(header.size()));
    out.insert(out.end(), header.begin(), header.end());
    put_u64(out, env.size());
    out.insert(out.end(), env.begin(), env.end());
    return out;
}

inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "veska-test-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Sets (or, with none, unsets) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        set(value);
    }
    ~ScopedEnv() { set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<std::string>& v) {
        if (v) {
            ::setenv(name_, v->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace veska::test
