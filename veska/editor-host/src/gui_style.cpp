// The adapter's style into the toolkit's own style, before every pass.
#include "gui_context_impl.hpp"

namespace veska {
// Rewrites the global ImGui style as a whole from the adapter's own; toolkit_ppp must be above
// zero because both tessellation limits are divided by it.
void GuiContext::Impl::apply_style_to_imgui(float toolkit_ppp) const {
    ImGuiStyle& s = ImGui::GetStyle();
    // Resetting first means that a field not set below holds ImGui's default, and that nothing
    // left from the last call survives.
    s = ImGuiStyle();
    const Visuals& v = style.visuals;
    const Spacing& sp = style.spacing;
    ImVec4* c = s.Colors;
    const ImVec4 clear(0, 0, 0, 0);
    c[ImGuiCol_Text] = to_imgui_vec4(v.text_color());
    c[ImGuiCol_TextDisabled] = to_imgui_vec4(v.weak_text_color());
    c[ImGuiCol_WindowBg] = to_imgui_vec4(v.window_fill);
    // Child windows stay transparent so that the parent's fill shows through; a translucent fill
    // would otherwise be blended twice.
    c[ImGuiCol_ChildBg] = clear;
    c[ImGuiCol_PopupBg] = to_imgui_vec4(v.window_fill);
    c[ImGuiCol_Border] = to_imgui_vec4(v.window_stroke.color);
    c[ImGuiCol_BorderShadow] = clear;
    c[ImGuiCol_FrameBg] = to_imgui_vec4(v.widgets.inactive.bg_fill);
    c[ImGuiCol_FrameBgHovered] = to_imgui_vec4(v.widgets.hovered.bg_fill);
    c[ImGuiCol_FrameBgActive] = to_imgui_vec4(v.widgets.active.bg_fill);
    c[ImGuiCol_ScrollbarBg] = clear;
    c[ImGuiCol_ScrollbarGrab] = to_imgui_vec4(v.widgets.inactive.bg_fill);
    c[ImGuiCol_ScrollbarGrabHovered] = to_imgui_vec4(v.widgets.hovered.bg_fill);
    c[ImGuiCol_ScrollbarGrabActive] = to_imgui_vec4(v.widgets.active.bg_fill);
    c[ImGuiCol_CheckMark] = to_imgui_vec4(v.widgets.inactive.fg_stroke.color);
    c[ImGuiCol_Button] = to_imgui_vec4(v.widgets.inactive.weak_bg_fill);
    c[ImGuiCol_ButtonHovered] = to_imgui_vec4(v.widgets.hovered.weak_bg_fill);
    c[ImGuiCol_ButtonActive] = to_imgui_vec4(v.widgets.active.weak_bg_fill);
    // ImGui paints this colour behind a selected item at rest, hence the selection fill; hover and
    // press follow the widget states instead.
    c[ImGuiCol_Header] = to_imgui_vec4(v.selection.bg_fill);
    c[ImGuiCol_HeaderHovered] = to_imgui_vec4(v.widgets.hovered.weak_bg_fill);
    c[ImGuiCol_HeaderActive] = to_imgui_vec4(v.widgets.active.weak_bg_fill);
    c[ImGuiCol_Separator] = to_imgui_vec4(v.widgets.noninteractive.bg_stroke.color);
    c[ImGuiCol_TextSelectedBg] = to_imgui_vec4(v.selection.bg_fill);
    c[ImGuiCol_NavHighlight] = to_imgui_vec4(v.selection.stroke.color);
    s.WindowRounding = clamp_finite(v.window_corner_radius, 0.0f, 100.0f, 6.0f);
    s.PopupRounding = clamp_finite(v.menu_corner_radius, 0.0f, 100.0f, 6.0f);
    s.ChildRounding = 0.0f;
    s.FrameRounding = clamp_finite(v.widgets.inactive.corner_radius, 0.0f, 100.0f, 2.0f);
    // These two copies must come after FrameRounding is set, so that they take over the range of 0
    // to 100 already applied to it.
    s.GrabRounding = s.FrameRounding;
    s.ScrollbarRounding = s.FrameRounding;
    s.WindowBorderSize = clamp_finite(v.window_stroke.width, 0.0f, 10.0f, 1.0f);
    s.PopupBorderSize = s.WindowBorderSize;
    s.FrameBorderSize = 0.0f;
    s.ItemSpacing = ImVec2(clamp_finite(sp.item_spacing.x, 0.0f, 100.0f, 8.0f),
                           clamp_finite(sp.item_spacing.y, 0.0f, 100.0f, 3.0f));
    s.FramePadding = ImVec2(clamp_finite(sp.button_padding.x, 0.0f, 100.0f, 4.0f),
                            clamp_finite(sp.button_padding.y, 0.0f, 100.0f, 1.0f));
    s.WindowPadding = ImVec2(clamp_finite(sp.window_margin.x, 0.0f, 100.0f, 6.0f),
                             clamp_finite(sp.window_margin.y, 0.0f, 100.0f, 6.0f));
    s.ScrollbarSize = clamp_finite(sp.scroll_bar_width, 1.0f, 100.0f, 8.0f);
    // ImGui's larger default would stretch very small windows, and ImGui asserts on anything below
    // 1 by 1.
    s.WindowMinSize = ImVec2(1.0f, 1.0f);
    // ImGui measures in points, so the pixel tolerances are divided: at 2 pixels per point 0.3
    // becomes 0.15 point, again 0.3 pixel, and a higher scale does not make curves coarser.
    s.CircleTessellationMaxError = 0.3f / toolkit_ppp;
    s.CurveTessellationTol = 1.25f / toolkit_ppp;
    s.AntiAliasedLines = true;
    s.AntiAliasedLinesUseTex = true;
    s.AntiAliasedFill = true;
}

} // namespace veska
