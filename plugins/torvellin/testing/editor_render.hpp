// Off-screen pictures of Torvellin's editor in states the exported screenshot cannot reach: a
// zoom percentage, the compact layout, meter values from a fixture, a mono main bus, the
// sum/difference routing. For tests, benchmarks and the screenshot tool; not part of the plug-in.
//
// The editor is built by the real factory, and its frame runs exactly as the screenshot's does,
// only over a context whose meters answer from the fixture. Caller's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "torvellin/torvellin_params.hpp"
#include "veska/core/editor.hpp"
#include "veska/params/editor_context.hpp"

namespace torvellin::testing {

struct EditorShotOptions {
    float scale = 1.0f;                    // picture pixels per logical pixel
    std::uint32_t stored_zoom_percent = 0; // gui_scale_percent; 0 reads as 100 %
    bool compact = false;
    bool mono_layout = false;
    bool sum_difference = false;           // Stereo Routing at "Sum/Diff"
    std::map<std::uint32_t, float> meters; // meter id -> value; others read 0
    // Further settings of the parameter set before the editor is built.
    std::function<void(TorvellinParams&)> adjust;
};

// A context like the headless one (edits do nothing, resizes are refused) whose meters answer
// from the map, or from a function of the meter id.
veska::EditorContext fixture_context(std::shared_ptr<TorvellinParams> params,
                                     std::map<std::uint32_t, float> meters);
veska::EditorContext fixture_context(std::shared_ptr<TorvellinParams> params,
                                     std::function<float(std::uint32_t)> meter);

// The parameter set the options describe, at defaults otherwise.
std::shared_ptr<TorvellinParams> fixture_params(const EditorShotOptions& options);

// One frame of the editor, or none when no GPU can be had. Throws what the render throws.
std::optional<veska::EditorScreenshot> render_editor(const EditorShotOptions& options);

} // namespace torvellin::testing
