// The MODULE LINKING panel (the utilities row's first column): the link mode of the two modules
// (every pair linked, pairs linked one by one, or none linked) and a scrolling grid with one row
// per stereo pair whose "L" and "R" boxes switch that pair's link.
//
// The mode buttons work with the link sync (stereo_link_sync.hpp), which runs earlier in every
// frame and shares its state: leaving a partial set of links for Linked or Unlinked saves it (a
// full or an empty set is never saved), and Adjustable brings the saved set back. Every edit is
// one gesture through the EditorContext, and none is sent for a link or value that already holds
// its target; Stereo Link itself is set only when the mode changes.
//
// Window thread, inside a pass.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "torvellin/enums.hpp"
#include "veska/editor_host/gui_ui.hpp"
#include "veska/params/editor_context.hpp"
#include "widgets/stereo_link.hpp"

namespace torvellin {

// The grid's heading of a group: "-- " + the group in capitals + " --"; "Feedback Delay" keeps
// its capitalisation. Any thread.
std::string link_group_heading(std::string_view group);

// The panel: the title, the mode row, a separator and the grid in a scroll area. mode is the
// current link mode; master_id the Stereo Link parameter.
void draw_module_linking(veska::Ui& ui, StereoLink mode,
                         std::span<const widgets::StereoLinkPair> rows,
                         const veska::EditorContext& context, std::uint32_t master_id);

// "Linked", "Adjustable" and "Unlinked"; the one that acts sets local and makes its link edits.
void draw_link_mode_selector(veska::Ui& row, StereoLink& local,
                             std::span<const widgets::StereoLinkPair> rows,
                             const veska::EditorContext& context);

// The grid: a heading before each group, then one row per pair (its label, its link boxes).
void draw_link_grid(veska::Ui& ui, std::span<const widgets::StereoLinkPair> rows,
                    const veska::EditorContext& context, std::uint32_t master_id);

// One pair's boxes, both showing linked: a click on "L" (re)links copying left to right, or
// unlinks; "R" likewise, copying right to left.
void draw_link_row(veska::Ui& row, bool linked, std::span<const widgets::StereoLinkPair> rows,
                   std::uint32_t master_id, const veska::EditorContext& context,
                   const widgets::StereoLinkPair& pair);

} // namespace torvellin
