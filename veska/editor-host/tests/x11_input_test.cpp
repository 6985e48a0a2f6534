// The X11 shell's translations that need no server: modifiers, buttons and wheel steps, keysyms,
// the system scale in the X resources and window sizes.
#include <gtest/gtest.h>

#include <xcb/xproto.h>
#include <xkbcommon/xkbcommon.h>

#include "x11_input.hpp"

namespace veska::x11 {
namespace {

TEST(X11Input, ModifierBits) {
    // The expected masks are joined with OR, so each comparison also fails on an extra bit, not
    // just on a missing one.
    EXPECT_EQ(modifier_bits(XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1),
              MODIFIER_SHIFT | MODIFIER_CONTROL | MODIFIER_ALT);
    EXPECT_EQ(modifier_bits(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2 | XCB_MOD_MASK_4),
              MODIFIER_CAPS_LOCK | MODIFIER_NUM_LOCK | MODIFIER_META);
    // An X11 state word carries held buttons and modifiers together. Neither a button bit nor Mod3
    // may leak into the result. The two constants belong to different enums, hence the conversion
    // before the OR.
    EXPECT_EQ(modifier_bits(std::uint16_t{XCB_BUTTON_MASK_1} | std::uint16_t{XCB_MOD_MASK_3}), 0u);
    EXPECT_TRUE(any_button_held(XCB_BUTTON_MASK_3));
    EXPECT_FALSE(any_button_held(XCB_MOD_MASK_SHIFT));
}

TEST(X11Input, ButtonsAndWheelSteps) {
    // The X server reports wheel steps as presses of buttons 4 to 7, so each detail yields either
    // a button or a step in lines, and the other optional must stay empty. Detail 4 gives y = +1
    // and 5 gives y = -1.
    struct Case {
        std::uint8_t detail;
        std::optional<MouseButton> button;
        std::optional<Vec2> lines;
    } cases[] = {
        {1, MouseButton::Left, {}},   {2, MouseButton::Middle, {}}, {3, MouseButton::Right, {}},
        {4, {}, Vec2{0, 1}},          {5, {}, Vec2{0, -1}},         {6, {}, Vec2{1, 0}},
        {7, {}, Vec2{-1, 0}},         {8, MouseButton::Back, {}},   {9, MouseButton::Forward, {}},
        {12, MouseButton::Other, {}},
    };
    for (const Case& c : cases) {
        // Widened to int because a std::uint8_t would be streamed as a character.
        SCOPED_TRACE(int{c.detail});
        const ButtonInput in = button_input(c.detail);
        EXPECT_EQ(in.button, c.button);
        // Must be an ASSERT: it leaves the test before the dereferences below can touch an empty
        // optional.
        ASSERT_EQ(in.wheel_lines.has_value(), c.lines.has_value());
        if (c.lines) {
            EXPECT_EQ(in.wheel_lines->x, c.lines->x);
            EXPECT_EQ(in.wheel_lines->y, c.lines->y);
        }
    }
}

TEST(X11Input, KeysymsBecomeNamedKeysOrCharacters) {
    // Several keysyms share one name: the keypad's Enter counts as Enter, and ISO_Left_Tab, which
    // Shift+Tab usually produces, as Tab. Text is filled only for Character, in UTF-8, so eacute
    // (U+00E9) becomes two bytes.
    struct Case {
        std::uint32_t keysym;
        NamedKey name;
        std::string text;
    } cases[] = {
        {XKB_KEY_Return, NamedKey::Enter, ""},
        {XKB_KEY_KP_Enter, NamedKey::Enter, ""},
        {XKB_KEY_ISO_Left_Tab, NamedKey::Tab, ""},
        {XKB_KEY_Prior, NamedKey::PageUp, ""},
        {XKB_KEY_KP_Delete, NamedKey::Delete, ""},
        {XKB_KEY_a, NamedKey::Character, "a"},
        {XKB_KEY_A, NamedKey::Character, "A"},
        {XKB_KEY_KP_1, NamedKey::Character, "1"},
        {XKB_KEY_eacute, NamedKey::Character, "\xc3\xa9"},
        {XKB_KEY_space, NamedKey::Character, " "},
        {XKB_KEY_Shift_L, NamedKey::Other, ""},
        {XKB_KEY_F1, NamedKey::Other, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keysym);
        const WindowKey k = window_key(c.keysym);
        EXPECT_EQ(k.name, c.name);
        EXPECT_EQ(k.text, c.text);
    }
}

TEST(X11Input, SystemScaleFromXftDpi) {
    // The scale is the dpi over 96: 192 gives 2.0 and 144 gives 1.5. Blanks around the number and
    // a missing final newline are accepted. Another resource name, zero, infinity, a word or no
    // value yields no scale.
    struct Case {
        const char* resources;
        std::optional<double> scale;
    } cases[] = {
        {"Xft.dpi:\t192\n", 2.0},
        {"Xft.antialias:\t1\nXft.dpi: 144 \nXft.hinting:\t1\n", 1.5},
        {"Xft.dpi:\t96", 1.0},
        {"*.dpi:\t192\n", std::nullopt},
        {"Xft.dpi:\t0\n", std::nullopt},
        {"Xft.dpi:\tinf\n", std::nullopt},
        {"Xft.dpi:\tlots\n", std::nullopt},
        {"Xft.dpi:\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resources);
        EXPECT_EQ(xft_scale(c.resources), c.scale);
    }
}

TEST(X11Input, WindowSidesAreSixteenBit) {
    // Each side is scaled, rounded and kept within 1 to 32767: 0.2 becomes 1, and 20000 at scale 2
    // would be 40000 but stops at 32767. The huge values exceed every integer type, so the limit
    // has to apply before the conversion from double.
    struct Case {
        double w, h, scale;
        EditorSize px;
    } cases[] = {
        {101, 50, 1.5, {152, 75}}, // 151.5 rounds away from zero
        {0, 0.2, 1.0, {1, 1}},
        {20000, 1, 2.0, {32767, 2}},
        {1e30, 1e300, 1.0, {32767, 32767}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        EXPECT_EQ(window_size(c.w, c.h, c.scale), c.px);
    }
}

} // namespace
} // namespace veska::x11
