/*
 * Fits editor sizes to limits and an optional aspect ratio, and converts them between logical and
 * physical units. A pending physical size goes through to_logical_size, then
 * host_constrained_size, then to the editor, so limits and ratio apply to logical sizes. Nothing
 * is remembered here between calls; the one flag that lasts belongs to the caller of
 * apply_editor_size.
 */
#include "veska/core/editor.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "veska/core/numeric.hpp"

namespace veska {

namespace {

constexpr std::uint64_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

std::uint32_t clamp_side(std::uint64_t value, std::uint32_t lo, std::uint32_t hi) noexcept {
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(value, lo, hi));
}

// floor(side x num / den) in 64 bits, at least 1 (the product of two 32-bit numbers fits).
std::uint64_t derived_side(std::uint32_t side, std::uint32_t num, std::uint32_t den) noexcept {
    // den must not be 0; constrain_editor_size rules that out before it calls.
    const std::uint64_t product = std::uint64_t{side} * num;
    return product < den ? 1 : product / den;
}

std::uint32_t scaled_side(std::uint32_t side, double factor) noexcept {
    return saturating_round<std::uint32_t>(static_cast<double>(side) * factor);
}

} // namespace

EditorSize constrain_editor_size(EditorSize size, EditorSize min, EditorSize max,
                                 std::optional<AspectRatio> aspect) {
    // A minimum of 0 counts as 1, so no returned side is 0, and a maximum of 0 throws below.
    const std::uint32_t min_w = std::max<std::uint32_t>(min.width, 1);
    const std::uint32_t min_h = std::max<std::uint32_t>(min.height, 1);
    if (min_w > max.width || min_h > max.height) {
        throw std::logic_error("editor size limits have a minimum above the maximum");
    }
    const std::uint32_t w = clamp_side(size.width, min_w, max.width);
    const std::uint32_t h = clamp_side(size.height, min_h, max.height);
    if (!aspect || aspect->width == 0 || aspect->height == 0) {
        return {w, h};
    }
    // The ratio shrinks one side and never grows it, unless a minimum forces that. At 16:9, 1600 x
    // 1000 becomes 1600 x 900. 1600 x 800 is too low for 900, so the width becomes 800 x 16 / 9 =
    // 1422. The last clamp puts the limits above the ratio.
    const std::uint64_t height_for_width = derived_side(w, aspect->height, aspect->width);
    if (h >= height_for_width) {
        return {w, clamp_side(height_for_width, min_h, max.height)};
    }
    const std::uint64_t width_for_height =
        std::min(derived_side(h, aspect->width, aspect->height), U32_MAX);
    return {clamp_side(width_for_height, min_w, max.width), h};
}

EditorSize host_constrained_size(EditorSize size, const Editor& editor) {
    return constrain_editor_size(size, editor.min_size(), editor.max_size(), editor.aspect_ratio());
}

AppliedEditorSize apply_editor_size(EditorSize size, EditorSizeLimits limits,
                                    std::optional<AspectRatio> aspect, bool& reported) {
    const EditorSize constrained = constrain_editor_size(size, limits.min, limits.max, aspect);
    if (constrained == size) {
        reported = false;
        return {constrained, false};
    }
    // True for the first misfit in a run; a size that fits clears the flag. Without it, each
    // further misfit would ask again.
    const bool ask = !reported;
    reported = true;
    return {constrained, ask};
}

bool scale_converts(double scale) noexcept {
    // Zero, negative and NaN scales fail the first test, so sizes pass unconverted, as they do for
    // a scale within SCALE_EPSILON of 1.
    return scale > 0.0 && std::fabs(scale - 1.0) >= SCALE_EPSILON;
}

EditorSize to_logical_size(EditorSize physical, double scale) noexcept {
    if (!scale_converts(scale)) {
        return physical;
    }
    // Divide rather than multiply by an inverse, so that 3043 / 2 is exactly 1521.5.
    auto side = [scale](std::uint32_t v) {
        return std::max<std::uint32_t>(
            saturating_round<std::uint32_t>(static_cast<double>(v) / scale), 1);
    };
    return {side(physical.width), side(physical.height)};
}

EditorSize to_physical_size(EditorSize logical, double scale) noexcept {
    return {scaled_side(logical.width, scale), scaled_side(logical.height, scale)};
}

EditorSize to_physical_request_size(EditorSize logical, double scale) noexcept {
    if (!scale_converts(scale)) {
        return logical;
    }
    // A small side times a scale below 1 can round to 0; a request keeps at least 1, unlike
    // to_physical_size.
    return {std::max<std::uint32_t>(scaled_side(logical.width, scale), 1),
            std::max<std::uint32_t>(scaled_side(logical.height, scale), 1)};
}

void apply_pending_size(Editor& editor, EditorSize physical, double scale) {
    if (!editor.can_resize()) {
        return;
    }
    const EditorSize constrained = host_constrained_size(to_logical_size(physical, scale), editor);
    editor.set_size(constrained.width, constrained.height);
}

} // namespace veska
