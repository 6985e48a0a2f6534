// What an open editor may call: a small, copyable handle over a shared table of operations. An
// editor never touches the host directly; it starts and ends gestures, sets and reads values,
// formats them, reads meters, the transport and the custom state, stores custom state and asks
// for a new window size, all through this handle.
//
// Two variants exist. The CLAP binding builds one per set_parent over the instance's shared
// objects (veska/clap/editor_context_clap.hpp); `EditorContext::headless` gives fixed answers for
// off-screen screenshots. Copies share everything.
//
// Threads: the operations run on the editor's window thread, or on the screenshot caller's
// thread; each is safe from there (the CLAP variant reaches the audio side only through lock-free
// cells and queues). format_value, format_value_into and custom_state allocate.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "veska/core/task_pool.hpp"
#include "veska/core/transport.hpp"
#include "veska/params/params.hpp"

namespace veska {

// The eleven callables behind a context, in table order. Every one must be set.
struct EditorContextOps {
    std::function<void(std::uint32_t id)> begin_edit;
    std::function<void(std::uint32_t id, double normalized)> set_value;
    std::function<void(std::uint32_t id)> end_edit;
    std::function<bool(std::uint32_t width, std::uint32_t height)> request_resize;
    std::function<double(std::uint32_t id)> get_normalized;
    std::function<double(std::uint32_t id)> get_value;
    std::function<std::string(std::uint32_t id)> format_value;
    std::function<float(std::uint32_t id)> meter;
    std::function<std::vector<std::uint8_t>()> custom_state;
    std::function<void(std::vector<std::uint8_t> bytes)> set_custom_state;
    std::function<Transport()> transport;
};

// The plug-in's background entries as the context hands them through (unused by Torvellin).
using BackgroundList = std::shared_ptr<const std::vector<BackgroundEntry>>;

class EditorContext {
public:
    // Throws std::invalid_argument when ops or params is null or an operation is missing.
    EditorContext(std::shared_ptr<const EditorContextOps> ops, std::shared_ptr<Params> params,
                  BackgroundList background = nullptr);

    // The headless variant, without a background list:
    // - begin_edit, set_value, end_edit do nothing; request_resize answers false;
    // - get_normalized: Params::get_normalized, 0.5 for an id without a parameter;
    // - get_value: Params::get_plain, 0.0 without a parameter;
    // - format_value: Params::format_value of the current value, else the value with two decimals;
    // - meter 0.0; custom_state empty; set_custom_state discards the bytes;
    // - transport: tempo 120, sample position 96,000, seconds 0, beats 4, loop and bar start 0,
    //   4/4, playing, not recording, no loop.
    // Throws std::invalid_argument for null params.
    static EditorContext headless(std::shared_ptr<Params> params);

    // 0-2: one gesture is begin_edit, any number of set_value (a normalized value), end_edit.
    void begin_edit(std::uint32_t id) const { ops_->begin_edit(id); }
    void set_value(std::uint32_t id, double normalized) const { ops_->set_value(id, normalized); }
    void end_edit(std::uint32_t id) const { ops_->end_edit(id); }
    // 3: asks the host for a new window size in logical pixels; answers the host's reply.
    bool request_resize(std::uint32_t width, std::uint32_t height) const {
        return ops_->request_resize(width, height);
    }
    // 4-5: the current value, normalized or plain.
    double get_normalized(std::uint32_t id) const { return ops_->get_normalized(id); }
    double get_value(std::uint32_t id) const { return ops_->get_value(id); }
    // 6: the text of the parameter's current value.
    std::string format_value(std::uint32_t id) const { return ops_->format_value(id); }
    // 7: empties buffer, then appends what format_value answers.
    void format_value_into(std::uint32_t id, std::string& buffer) const;
    // 8: a meter's current value (0.0 for an identifier outside the meter range).
    float meter(std::uint32_t id) const { return ops_->meter(id); }
    // 9-10: the plug-in's custom-state bytes (empty when there are none), and storing new ones.
    std::vector<std::uint8_t> custom_state() const { return ops_->custom_state(); }
    void set_custom_state(std::vector<std::uint8_t> bytes) const {
        ops_->set_custom_state(std::move(bytes));
    }
    // 11: the host's transport as of the last audio block.
    Transport transport() const { return ops_->transport(); }

    // The shared parameter set, for panels that read parameter cells directly.
    const std::shared_ptr<Params>& params() const noexcept { return params_; }
    const BackgroundList& background() const noexcept { return background_; }

private:
    std::shared_ptr<const EditorContextOps> ops_;
    std::shared_ptr<Params> params_;
    BackgroundList background_;
};

// The fixed transport of the headless context.
Transport headless_transport() noexcept;

// The text both variants' format_value give: Params::format_value of the current plain value
// (0.0 for an id without a parameter), or, when that gives none, the value in fixed notation with
// `decimals` digits after the point, without the locale (the CLAP variant uses 1, the headless 2).
// Window or caller thread (allocates).
std::string format_current_value(const Params& params, std::uint32_t id, int decimals);

} // namespace veska
