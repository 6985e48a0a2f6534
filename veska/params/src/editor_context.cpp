/*
 * Builds editor contexts and supplies the fixed answers used when no host is present. The
 * constructor accepts only a full operation table and a parameter set, so the forwarding methods
 * can call through without checks. The headless factory fills such a table with lambdas that
 * either do nothing or read the shared parameters, then passes it through that same constructor.
 * Value text comes from one helper that falls back to a plain number.
 */
#include "veska/params/editor_context.hpp"

#include <stdexcept>
#include <utility>

#include "number_text.hpp"

namespace veska {

namespace {

// An empty std::function converts to false, and calling one throws std::bad_function_call; testing
// all eleven once here keeps that out of later editor calls.
bool complete(const EditorContextOps& ops) noexcept {
    return ops.begin_edit && ops.set_value && ops.end_edit && ops.request_resize &&
           ops.get_normalized && ops.get_value && ops.format_value && ops.meter &&
           ops.custom_state && ops.set_custom_state && ops.transport;
}

} // namespace

EditorContext::EditorContext(std::shared_ptr<const EditorContextOps> ops,
                             std::shared_ptr<Params> params, BackgroundList background)
    : ops_(std::move(ops)), params_(std::move(params)), background_(std::move(background)) {
    // Tests the members because the arguments have been moved from; the null check must come
    // first, since complete dereferences the table.
    if (!ops_ || !complete(*ops_)) {
        throw std::invalid_argument("editor context needs every operation");
    }
    if (!params_) {
        throw std::invalid_argument("editor context needs a parameter set");
    }
}

void EditorContext::format_value_into(std::uint32_t id, std::string& buffer) const {
    buffer.clear();
    buffer += format_value(id);
}

Transport headless_transport() noexcept {
    Transport t;
    t.tempo = 120.0;
    t.sample_position = 96'000;
    t.seconds = 0.0;
    t.beats = 4.0;
    t.bar_start = 0.0;
    t.loop_start = 0.0;
    t.loop_end = 0.0;
    t.time_signature_numerator = 4;
    t.time_signature_denominator = 4;
    t.playing = true;
    t.recording = false;
    t.loop_active = false;
    return t;
}

std::string format_current_value(const Params& params, std::uint32_t id, int decimals) {
    const double value = params.get_plain(id).value_or(0.0);
    if (std::optional<std::string> text = params.format_value(id, value)) {
        // The text lives inside the optional, so without the move it would be copied.
        return std::move(*text);
    }
    std::string out;
    detail::append_fixed(out, value, decimals);
    return out;
}

EditorContext EditorContext::headless(std::shared_ptr<Params> params) {
    if (!params) {
        throw std::invalid_argument("editor context needs a parameter set");
    }
    auto ops = std::make_shared<EditorContextOps>();
    ops->begin_edit = [](std::uint32_t) {};
    ops->set_value = [](std::uint32_t, double) {};
    ops->end_edit = [](std::uint32_t) {};
    ops->request_resize = [](std::uint32_t, std::uint32_t) { return false; };
    // Capturing the shared_ptr by value makes the table a co-owner, so the parameters live as long
    // as any copy of the context.
    ops->get_normalized = [params](std::uint32_t id) {
        return params->get_normalized(id).value_or(0.5);
    };
    ops->get_value = [params](std::uint32_t id) { return params->get_plain(id).value_or(0.0); };
    ops->format_value = [params](std::uint32_t id) { return format_current_value(*params, id, 2); };
    ops->meter = [](std::uint32_t) { return 0.0f; };
    ops->custom_state = [] { return std::vector<std::uint8_t>{}; };
    ops->set_custom_state = [](std::vector<std::uint8_t>) {};
    ops->transport = [] { return headless_transport(); };
    // params may be moved only now, after the lambdas above have taken their copies.
    return EditorContext(std::move(ops), std::move(params));
}

} // namespace veska
