#include "torvellin/gui/main_panel.hpp"

namespace torvellin {
namespace embedded {
// The generated source of the build (cmake/VeskaEmbed.cmake).
std::span<const std::uint8_t> background_png();
} // namespace embedded

std::span<const std::uint8_t> background_png() {
    return embedded::background_png();
}

} // namespace torvellin
