// The editor's table of linked left/right pairs, and its implementation of the widget kit's
// LinkPairing over that table.
//
// Each row names a module A (left) parameter, its module B (right) twin and the pair's Link
// switch. The channel strips and the later panels hand EditorLinks to their widgets, so that a
// linked control moves its partner; sync_stereo_links (stereo_link_sync.hpp) and the module
// linking panel walk the table. Pairs follow each other only while an editor is open: nothing on
// the audio side looks at the Link switches.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "torvellin/param_decls.hpp"
#include "widgets/stereo_link.hpp"

namespace torvellin {

namespace stereo_links_detail {

constexpr widgets::StereoLinkPair pair(std::string_view label, std::string_view group,
                                       std::string_view left, std::string_view right,
                                       std::string_view link) {
    return {label, group, param_id(left), param_id(right), param_id(link)};
}

} // namespace stereo_links_detail

inline constexpr std::size_t STEREO_LINK_PAIR_COUNT = 41;

// Constant data; any thread. The order is the link grid's; rows of one group are consecutive.
inline constexpr std::array<widgets::StereoLinkPair, STEREO_LINK_PAIR_COUNT> STEREO_LINK_PAIRS =
    [] {
        using stereo_links_detail::pair;
        return std::array<widgets::StereoLinkPair, STEREO_LINK_PAIR_COUNT>{{
            pair("Input Gain", "Input", "Input Gain L", "Input Gain R", "Link Input Gain"),
            pair("Filter Func", "Input", "Filter Function L", "Filter Function R",
                 "Link Filter Func"),
            pair("Filter Resp", "Input", "Filter Response L", "Filter Response R",
                 "Link Filter Resp"),
            pair("Filter Freq", "Input", "Filter Freq L", "Filter Freq R", "Link Filter Freq"),
            pair("Filter Note", "Input", "Filter Note L", "Filter Note R", "Link Filter Note"),
            pair("RMS Time", "Input", "RMS Time L", "RMS Time R", "Link RMS Time"),
            pair("Feed Mix", "Input", "Feed Mix L", "Feed Mix R", "Link Feed Mix"),
            pair("Threshold", "Dynamics", "Threshold L", "Threshold R", "Link Threshold"),
            pair("GC Input", "Dynamics", "Gain Computer Input L", "Gain Computer Input R",
                 "Link GC Input"),
            pair("Up/Down", "Dynamics", "Upward Downward L", "Upward Downward R", "Link Up/Down"),
            pair("Ratio", "Dynamics", "Ratio L", "Ratio R", "Link Ratio"),
            pair("Ratio Pol", "Dynamics", "Ratio Polarity L", "Ratio Polarity R", "Link Ratio Pol"),
            pair("Exp/Comp", "Dynamics", "Expand Compress L", "Expand Compress R", "Link Exp/Comp"),
            pair("Knee dB", "Dynamics", "Soft Knee L", "Soft Knee R", "Link Knee dB"),
            pair("Knee Mode", "Dynamics", "Knee Mode L", "Knee Mode R", "Link Knee Mode"),
            pair("Auto Knee", "Dynamics", "Auto Knee Smooth L", "Auto Knee Smooth R",
                 "Link Auto Knee"),
            pair("Attack", "Envelope", "Attack L", "Attack R", "Link Attack"),
            pair("Attack Mode", "Envelope", "Attack Mode L", "Attack Mode R", "Link Attack Mode"),
            pair("Release", "Envelope", "Release L", "Release R", "Link Release"),
            pair("Release Mode", "Envelope", "Release Mode L", "Release Mode R",
                 "Link Release Mode"),
            pair("Auto Attack", "Envelope", "Auto Attack L", "Auto Attack R", "Link Auto Attack"),
            pair("Auto Release", "Envelope", "Auto Release L", "Auto Release R",
                 "Link Auto Release"),
            pair("Output Gain", "Output", "Output Gain L", "Output Gain R", "Link Output Gain"),
            pair("Out Gain Mode", "Output", "Output Gain Mode L", "Output Gain Mode R",
                 "Link Out Gain Mode"),
            pair("Stereo CV", "Output", "Stereo Mode L", "Stereo Mode R", "Link Stereo CV"),
            pair("Warm Gain", "Output", "Warm Gain L", "Warm Gain R", "Link Warm Gain"),
            pair("Warm Mode", "Output", "Warm Mode L", "Warm Mode R", "Link Warm Mode"),
            pair("Warm Blend", "Output", "Warm Blend L", "Warm Blend R", "Link Warm Blend"),
            pair("Diff Mix", "Output", "Diff Mix L", "Diff Mix R", "Link Diff Mix"),
            pair("Diff Mode", "Output", "Diff Mix Mode L", "Diff Mix Mode R", "Link Diff Mode"),
            pair("Wet Gain", "Output", "Wet Gain L", "Wet Gain R", "Link Wet Gain"),
            pair("Feedback Mode", "Feedback Delay", "Feedback Delay Mode L",
                 "Feedback Delay Mode R", "Link Feedback Delay Mode"),
            pair("Feedback Auto Mod", "Feedback Delay", "Feedback Auto Mod L",
                 "Feedback Auto Mod R", "Link Feedback Auto Mod"),
            pair("Feedback Sync", "Feedback Delay", "Feedback Delay Sync L",
                 "Feedback Delay Sync R", "Link Feedback Delay Sync"),
            pair("Feedback Sync Mode", "Feedback Delay", "Feedback Delay Sync Mode L",
                 "Feedback Delay Sync Mode R", "Link Feedback Delay Sync Mode"),
            pair("Feedback Division", "Feedback Delay", "Feedback Division L",
                 "Feedback Division R", "Link Feedback Delay Time Div"),
            pair("Feedback Pitch Note", "Feedback Delay", "Feedback Delay Pitch L",
                 "Feedback Delay Pitch R", "Link Feedback Delay Pitch Note"),
            pair("Feedback Delay Time", "Feedback Delay", "Feedback Delay Time L",
                 "Feedback Delay Time R", "Link Feedback Delay Time ms"),
            pair("Feedback Pitch", "Feedback Delay", "Feedback Pitch Shift L",
                 "Feedback Pitch Shift R", "Link Feedback Delay Pitch Shift"),
            pair("Filter Mod Mode", "Filter Mod", "Filter Freq Mod Mode L",
                 "Filter Freq Mod Mode R", "Link Filter Freq Mod Mode"),
            pair("Filter Mod Amount", "Filter Mod", "Filter Freq Mod L", "Filter Freq Mod R",
                 "Link Filter Freq Mod Amount"),
        }};
    }();

// The Stereo Link parameter that the link menu keeps consistent with the 41 switches.
inline constexpr std::uint32_t STEREO_LINK_ID = param_id("Stereo Link");

// Whether row's Link switch is on: its normalized value, narrowed to a 32-bit float, above 0.5.
// Window thread.
bool pair_linked(const veska::EditorContext& context, const widgets::StereoLinkPair& row);

// LinkPairing over STEREO_LINK_PAIRS. It keeps nothing of its own: the links are parameters read
// through the context, and the hovered, pressed and dragged ids live in the GUI context's link
// frame state. Window thread, inside a pass.
class EditorLinks final : public widgets::LinkPairing {
public:
    bool is_linked(veska::Ui& ui, const veska::EditorContext& context, std::uint32_t id) override;
    // The other side of a linked pair; none for an unlinked pair, for the Link switch itself and
    // for an id in no row.
    std::optional<std::uint32_t> partner(veska::Ui& ui, const veska::EditorContext& context,
                                         std::uint32_t id) override;
    void show_menu(veska::Ui& menu, const veska::EditorContext& context, std::uint32_t id) override;
    void register_anchor(veska::GuiContext& gui, const widgets::LinkAnchor& anchor) override;
    void note_hovered(veska::Ui& ui, std::uint32_t id) override;
    void note_pressed(veska::Ui& ui, std::uint32_t id) override;
    void begin_drag(veska::Ui& ui, std::uint32_t id) override;
    void end_drag(veska::Ui& ui) override;
};

} // namespace torvellin
