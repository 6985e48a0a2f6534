// The gestures a knob and a layered pot share (wheel, double-click reset, drag with an
// accumulator), each widget with its own constants. Window thread, inside a pass.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "veska/editor_host/gui_ui.hpp"
#include "veska/params/editor_context.hpp"
#include "widgets/stereo_link.hpp"

namespace widgets {

struct DialRules {
    // Names the drag accumulator in the storage, with the region's id and the parameter id.
    std::string_view accumulator_key;
    // Points of vertical drag for the whole range (ten times as many with Shift).
    float drag_points = 150.0f;
    // A wheel step is sent only when it moves the value by more than this.
    float wheel_min_change = 0.00001f;
    // A double-click resets the partner to its own default (else to the same value as id).
    bool partner_own_default = false;
};

struct DialTarget {
    std::uint32_t id = 0;
    std::optional<veska::ParamInfo> info; // none: continuous, no reset
    std::optional<std::uint32_t> partner;
};

// Runs this pass's wheel (while hovered), double-click reset, drag start, drag and drag stop for
// target from v, its normalized value read this pass; each value sent for the id is followed by
// the same call for the partner, and a drag stop ends pairing's drag (when there is a pairing).
// Returns the value after this pass's changes and marks response changed when one was sent.
float run_dial_gestures(veska::Ui& ui, veska::Response& response,
                        const veska::EditorContext& context, const DialTarget& target, float v,
                        const DialRules& rules, LinkPairing* pairing);

} // namespace widgets
