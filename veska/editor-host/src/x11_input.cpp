/*
 * Maps raw numbers and text from X11 to the types the window shell hands to its handler. The
 * functions keep no state and don't call one another; X11Window calls them from its event
 * dispatch, and for the scale and size when it creates, rescales or resizes the child. Only
 * window_key reaches outside its arguments, to the xkbcommon entry in the shared client tables.
 */
#include "x11_input.hpp"

#include <xcb/xproto.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "veska/core/numeric.hpp"
#include "veska/gui/editor_scale.hpp"
#include "x11_api.hpp"

namespace veska::x11 {

// Tests each modifier mask separately, so the button and group bits that share the state word drop
// out: 0x0105 (button 1, Control, Shift) gives MODIFIER_SHIFT | MODIFIER_CONTROL. Mod1, Mod2 and
// Mod4 are taken by the usual convention, not looked up in the server's modifier map.
std::uint32_t modifier_bits(std::uint16_t state) {
    struct Pair {
        std::uint16_t x11;
        std::uint32_t bit;
    };
    constexpr std::array<Pair, 6> pairs{{
        {XCB_MOD_MASK_SHIFT, MODIFIER_SHIFT},
        {XCB_MOD_MASK_LOCK, MODIFIER_CAPS_LOCK},
        {XCB_MOD_MASK_CONTROL, MODIFIER_CONTROL},
        {XCB_MOD_MASK_1, MODIFIER_ALT},
        {XCB_MOD_MASK_2, MODIFIER_NUM_LOCK},
        {XCB_MOD_MASK_4, MODIFIER_META},
    }};
    std::uint32_t bits = 0;
    for (const Pair& p : pairs) {
        if ((state & p.x11) != 0) {
            bits |= p.bit;
        }
    }
    return bits;
}

// The core state has bits for buttons 1 to 5 only, so a held button 8 or 9 does not count here.
bool any_button_held(std::uint16_t state) {
    constexpr std::uint16_t buttons = XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3 |
                                      XCB_BUTTON_MASK_4 | XCB_BUTTON_MASK_5;
    return (state & buttons) != 0;
}

// Exactly one member of the result is set; X11Window::dispatch relies on this when it dereferences
// button after finding no wheel_lines.
ButtonInput button_input(std::uint8_t detail) {
    switch (detail) {
    case 1:
        return {MouseButton::Left, std::nullopt};
    case 2:
        return {MouseButton::Middle, std::nullopt};
    case 3:
        return {MouseButton::Right, std::nullopt};
    case 4:
        return {std::nullopt, Vec2{0.0f, 1.0f}};
    case 5:
        return {std::nullopt, Vec2{0.0f, -1.0f}};
    case 6:
        return {std::nullopt, Vec2{1.0f, 0.0f}};
    case 7:
        return {std::nullopt, Vec2{-1.0f, 0.0f}};
    case 8:
        return {MouseButton::Back, std::nullopt};
    case 9:
        return {MouseButton::Forward, std::nullopt};
    default:
        return {MouseButton::Other, std::nullopt};
    }
}

WindowKey window_key(std::uint32_t keysym) {
    struct Named {
        std::uint32_t keysym;
        NamedKey key;
    };
    // Searched before the text lookup, because Return, Tab, BackSpace and Escape would otherwise
    // come back as control characters. Keypad keysyms share the entry of their main key, and
    // ISO_Left_Tab is what Shift+Tab usually produces.
    constexpr std::array<Named, 24> named{{
        {XKB_KEY_Return, NamedKey::Enter},
        {XKB_KEY_KP_Enter, NamedKey::Enter},
        {XKB_KEY_Tab, NamedKey::Tab},
        {XKB_KEY_ISO_Left_Tab, NamedKey::Tab},
        {XKB_KEY_Down, NamedKey::ArrowDown},
        {XKB_KEY_KP_Down, NamedKey::ArrowDown},
        {XKB_KEY_Left, NamedKey::ArrowLeft},
        {XKB_KEY_KP_Left, NamedKey::ArrowLeft},
        {XKB_KEY_Right, NamedKey::ArrowRight},
        {XKB_KEY_KP_Right, NamedKey::ArrowRight},
        {XKB_KEY_Up, NamedKey::ArrowUp},
        {XKB_KEY_KP_Up, NamedKey::ArrowUp},
        {XKB_KEY_End, NamedKey::End},
        {XKB_KEY_KP_End, NamedKey::End},
        {XKB_KEY_Home, NamedKey::Home},
        {XKB_KEY_KP_Home, NamedKey::Home},
        {XKB_KEY_Next, NamedKey::PageDown},
        {XKB_KEY_KP_Next, NamedKey::PageDown},
        {XKB_KEY_Prior, NamedKey::PageUp},
        {XKB_KEY_KP_Prior, NamedKey::PageUp},
        {XKB_KEY_BackSpace, NamedKey::Backspace},
        {XKB_KEY_Delete, NamedKey::Delete},
        {XKB_KEY_KP_Delete, NamedKey::Delete},
        {XKB_KEY_Escape, NamedKey::Escape},
    }};
    for (const Named& n : named) {
        if (n.keysym == keysym) {
            return {n.key, {}};
        }
    }
    // The characters of the keysym itself, before Control turns letters into control codes.
    const ClientApi* x = client();
    char utf8[16] = {};
    // The returned length includes the terminating zero, so 1 or less means no text.
    if (x != nullptr && x->xkb_keysym_to_utf8(keysym, utf8, sizeof utf8) > 1) {
        return {NamedKey::Character, std::string(utf8)};
    }
    return {NamedKey::Other, {}};
}

std::optional<double> xft_scale(std::string_view resources) {
    constexpr std::string_view key = "Xft.dpi:";
    constexpr std::string_view blanks = " \t";
    while (!resources.empty()) {
        const std::size_t end = std::min(resources.find('\n'), resources.size());
        std::string_view line = resources.substr(0, end);
        // The last line may lack a newline; the clamp keeps the removal within the view, which
        // then becomes empty and ends the loop.
        resources.remove_prefix(std::min(end + 1, resources.size()));
        if (line.substr(0, key.size()) != key) {
            continue;
        }
        line.remove_prefix(key.size());
        const std::size_t first = line.find_first_not_of(blanks);
        if (first == std::string_view::npos) {
            // The first Xft.dpi line decides: a blank or unreadable value ends the search.
            return std::nullopt;
        }
        line = line.substr(first, line.find_last_not_of(blanks) - first + 1);
        const std::optional<double> dpi = parse_scale_text(line);
        if (!dpi) {
            return std::nullopt;
        }
        // "Xft.dpi:\t144" leaves "144", which gives 1.5.
        const double scale = *dpi / 96.0;
        return valid_scale(scale) ? std::optional<double>(scale) : std::nullopt;
    }
    return std::nullopt;
}

EditorSize window_size(double logical_width, double logical_height, double scale) {
    const auto side = [scale](double logical) {
        const auto px = saturating_round<std::uint32_t>(logical * scale);
        // X rejects a window side of 0, and the upper limit keeps the shell's casts to 16 bits
        // lossless. At scale 1.5 a side of 333 is 499.5 and becomes 500.
        return std::clamp<std::uint32_t>(px, 1, MAX_WINDOW_SIDE);
    };
    return {side(logical_width), side(logical_height)};
}

} // namespace veska::x11
