#include <algorithm>
#include <cstring>

#include "veska/clap/extensions.hpp"

namespace veska {

void copy_text(char* buffer, std::size_t capacity, std::string_view text) noexcept {
    if (buffer == nullptr || capacity == 0) {
        return;
    }
    std::memset(buffer, 0, capacity);
    std::size_t n = std::min(text.size(), capacity - 1);
    // Move back to a character boundary: a byte that is not a continuation byte, or the end.
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) {
        --n;
    }
    // An empty text may have a null data pointer, which memcpy must not see even for 0 bytes.
    if (n > 0) {
        std::memcpy(buffer, text.data(), n);
    }
}

} // namespace veska
