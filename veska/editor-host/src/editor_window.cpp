/*
 * Runs one plug-in editor window: it turns window events into toolkit input and decides on each
 * frame whether to run a GUI pass and paint. on_event draws nothing; it queues input, tracks
 * modifiers and focus, and stores a new size in setup_.shared_size. on_frame works in a fixed
 * order: recover from a lost device, let the size settle, hold back an unfocused window, then test
 * whether a pass is called for. run_pass_and_paint drains the queue, paints if the picture differs
 * and sets the next deadline. build_editor_window creates the renderer and sends a first resize
 * through on_event.
 */
#include "veska/editor_host/editor_window.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "veska/core/log.hpp"
#include "veska/core/numeric.hpp"
#include "veska/editor_host/theme.hpp"

namespace veska {
namespace {

class SteadyClock final : public WindowClock {
public:
    time_point now() const override { return RepaintPacer::Clock::now(); }
};

// scale x each side (at least 1), rounded half away from zero, at least 1.
EditorSize scaled_size(EditorSize logical, double scale) {
    // For example 401 at scale 1.5 is 601.5, which becomes 602. The second max keeps a small scale
    // from rounding a side down to 0.
    const auto side = [scale](std::uint32_t l) {
        const double px = scale * static_cast<double>(std::max<std::uint32_t>(l, 1));
        return std::max<std::uint32_t>(saturating_round<std::uint32_t>(px), 1);
    };
    return {side(logical.width), side(logical.height)};
}

// Whether the window should be asked for scale: a usable value that is not already the window's.
bool worth_requesting(double scale, double window_scale) {
    // The negated comparison makes a NaN window scale count as different, so a request still goes
    // out.
    return valid_scale(scale) && !(std::fabs(scale - window_scale) < SCALE_EPSILON);
}

std::optional<PointerButton> pointer_button(MouseButton button) {
    switch (button) {
    case MouseButton::Left:
        return PointerButton::Primary;
    case MouseButton::Middle:
        return PointerButton::Middle;
    case MouseButton::Right:
        return PointerButton::Secondary;
    case MouseButton::Back:
        return PointerButton::Extra1;
    case MouseButton::Forward:
        return PointerButton::Extra2;
    case MouseButton::Other:
        break;
    }
    return std::nullopt;
}

// One UTF-8 sequence at the front of text: its code point and length; a malformed byte counts as
// a one-byte sequence of code point U+FFFD.
std::pair<char32_t, std::size_t> front_code_point(std::string_view text) {
    // Callers must pass non-empty text, as the first byte is read unchecked. The returned length
    // is never 0, so loops that strip by it always advance.
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 1;
    char32_t cp = lead;
    if (lead >= 0xF0 && lead < 0xF8) {
        length = 4;
        cp = lead & 0x07U;
    } else if (lead >= 0xE0) {
        // A lead byte of 0xF8 or above lands here too; length 0 marks it as malformed.
        length = lead < 0xF0 ? 3 : 0;
        cp = lead & 0x0FU;
    } else if (lead >= 0xC0) {
        length = 2;
        cp = lead & 0x1FU;
    } else if (lead >= 0x80) {
        length = 0;
    }
    if (length == 0 || length > text.size()) {
        return {U'\uFFFD', 1};
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0U) != 0x80U) {
            return {U'\uFFFD', 1};
        }
        // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
        cp = (cp << 6) | (c & 0x3FU);
    }
    return {cp, length};
}

// These are the code points with Unicode's White_Space property; listing them keeps the result
// independent of the locale. The zero-width space U+200B is not one of them.
bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

// Text events take printable characters only: no C0 controls, no DEL and no C1 controls.
bool is_typed_character(char32_t cp) {
    return cp >= 32 && !(cp >= 127 && cp <= 159);
}

} // namespace

std::shared_ptr<const WindowClock> steady_window_clock() {
    static const auto clock = std::make_shared<const SteadyClock>();
    return clock;
}

// command mirrors ctrl and mac_cmd stays false, so anything written against command answers to the
// Control key.
Modifiers modifiers_from_bits(std::uint32_t bits) {
    Modifiers m;
    m.alt = (bits & MODIFIER_ALT) != 0;
    m.ctrl = (bits & MODIFIER_CONTROL) != 0;
    m.shift = (bits & MODIFIER_SHIFT) != 0;
    m.mac_cmd = false;
    m.command = m.ctrl;
    return m;
}

std::optional<Key> map_key(const WindowKey& key) {
    switch (key.name) {
    case NamedKey::Character: {
        if (key.text.size() != 1) {
            return std::nullopt;
        }
        const char c = key.text[0];
        if (c >= '0' && c <= '9') {
            // Relies on Num0 to Num9 being consecutive in Key: '7' gives Num0 + 7. The letters
            // below need the same of A to Z.
            return static_cast<Key>(static_cast<int>(Key::Num0) + (c - '0'));
        }
        if (c >= 'a' && c <= 'z') {
            return static_cast<Key>(static_cast<int>(Key::A) + (c - 'a'));
        }
        if (c >= 'A' && c <= 'Z') {
            return static_cast<Key>(static_cast<int>(Key::A) + (c - 'A'));
        }
        return std::nullopt;
    }
    case NamedKey::Enter:
        return Key::Enter;
    case NamedKey::Tab:
        return Key::Tab;
    case NamedKey::ArrowDown:
        return Key::ArrowDown;
    case NamedKey::ArrowLeft:
        return Key::ArrowLeft;
    case NamedKey::ArrowRight:
        return Key::ArrowRight;
    case NamedKey::ArrowUp:
        return Key::ArrowUp;
    case NamedKey::End:
        return Key::End;
    case NamedKey::Home:
        return Key::Home;
    case NamedKey::PageDown:
        return Key::PageDown;
    case NamedKey::PageUp:
        return Key::PageUp;
    case NamedKey::Backspace:
        return Key::Backspace;
    case NamedKey::Delete:
        return Key::Delete;
    case NamedKey::Escape:
        return Key::Escape;
    case NamedKey::Other:
        break;
    }
    return std::nullopt;
}

std::optional<std::string> launchable_url(std::string_view text) {
    while (!text.empty()) {
        const auto [cp, length] = front_code_point(text);
        if (!is_white_space(cp)) {
            break;
        }
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        // Steps back over continuation bytes to the start of the last sequence, so a multi-byte
        // space such as U+00A0 (C2 A0) is decoded whole.
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0U) == 0x80U) {
            --start;
        }
        const auto [cp, length] = front_code_point(text.substr(start));
        if (start + length != text.size() || !is_white_space(cp)) {
            break;
        }
        text.remove_suffix(length);
    }
    if (text.starts_with("http://") || text.starts_with("https://")) {
        return std::string(text);
    }
    return std::nullopt;
}

EditorWindow::EditorWindow(EditorWindowSetup setup)
    : setup_(std::move(setup)), gui_(std::move(setup_.gui)),
      device_lost_(std::move(setup_.device_lost)), logical_size_(setup_.logical_size),
      last_scale_(static_cast<float>(setup_.open_scale)) {
    // gui_ and device_lost_ are tested because the matching setup_ fields were just moved from. A
    // missing font or launch_url is allowed and checked where it is used.
    if (!gui_ || !setup_.app || !device_lost_ || !setup_.clock || !setup_.make_renderer) {
        throw std::invalid_argument("an editor window needs a GUI context, an app, a device-lost "
                                    "flag, a clock and a renderer factory");
    }
    start_time_ = setup_.clock->now();
}

// The lower bound keeps divisions by the zoom finite; fmax also returns 0.1 when the factor is
// NaN.
float EditorWindow::zoom() const {
    return std::fmax(gui_->zoom_factor(), 0.1f);
}

void EditorWindow::reset_focus_and_pacer() {
    focused_ = true;
    pacer_.reset();
    repaint_requested_ = true;
}

// Replaces the renderer, the GUI context and the flag once the flag is set. A true result ends
// on_frame, so painting waits for a later frame. The new flag is stored last: if the factory
// throws, the old one is still set and the next frame tries again.
bool EditorWindow::rebuild_after_device_loss() {
    if (!device_lost_->load()) {
        return false;
    }
    DeviceLostFlag flag = make_device_lost_flag();
    // The old device goes first: a back end may share per-window state with its successor.
    renderer_.reset();
    renderer_ = setup_.make_renderer(scaled_size(logical_size_, last_scale_), flag);
    // A texture delta builds on what the renderer already holds, and a new renderer holds nothing,
    // so the context starts over too and needs its visuals and font again.
    auto gui = std::make_shared<GuiContext>();
    gui->set_visuals(setup_.visuals);
    if (setup_.font) {
        install_editor_font(*gui, *setup_.font);
    }
    gui_ = std::move(gui);
    device_lost_ = std::move(flag);
    if (log_enabled(LogLevel::Warn)) {
        log(LogLevel::Warn, WINDOW_LOG_TARGET,
            "device-loss recovery rebuilt the renderer and the GUI context");
    }
    // shown_paint_ still describes what the old renderer drew; the request keeps an equal list
    // from being skipped.
    repaint_requested_ = true;
    return true;
}

// Applies the size in shared_size once it holds still; returns whether on_frame may go on. A size
// is applied when two frames in a row ask for it, or, while it keeps changing, once
// SIZE_APPLY_AFTER has passed since the change began. Quick frames asking for widths 500, 510, 510
// apply 510 on the third. Frames are then held until SIZE_SETTLE passes without another change.
bool EditorWindow::settle_size(WindowShell& shell, WindowClock::time_point now) {
    const EditorSize requested = unpack_editor_size(setup_.shared_size.load_packed());
    const bool differs =
        requested.width != 0 && requested.height != 0 && requested != logical_size_;
    if (!differs) {
        resize_pending_since_.reset();
        return !(last_size_change_ && now - *last_size_change_ < SIZE_SETTLE);
    }
    const bool same = requested == candidate_size_;
    if (!same) {
        last_size_change_ = now;
    }
    candidate_size_ = requested;
    if (resize_pending_since_) {
        if (!same && now - *resize_pending_since_ < SIZE_APPLY_AFTER) {
            return false;
        }
    } else {
        resize_pending_since_ = now;
        if (!same) {
            return false;
        }
    }
    resize_pending_since_.reset();
    EditorSize physical = physical_size_;
    // If on_resized recorded this same logical size, the physical size it reported is kept and the
    // shell is not asked. Otherwise the shell is resized and the pixels are worked out from the
    // scale.
    if (physical_size_ == EditorSize{0, 0} || window_logical_size_ != requested) {
        shell.resize(requested);
        physical = scaled_size(requested, setup_.scale.get());
    }
    if (renderer_) {
        renderer_->resize(physical);
    }
    logical_size_ = requested;
    last_size_change_ = now;
    repaint_requested_ = true;
    return false;
}

// Stores each watched value that moved. A move below the threshold leaves the stored value alone,
// so a slow drift adds up until it counts. The loop has no early exit, so several changes lead to
// one pass, not one each.
bool EditorWindow::parameters_changed() {
    bool changed = false;
    const std::size_t n = std::min(setup_.watched_ids.size(), setup_.watched_values.size());
    for (std::size_t i = 0; i < n; ++i) {
        const double v = setup_.context.get_normalized(setup_.watched_ids[i]);
        // NaN fails the comparison: it never counts as a change.
        if (std::fabs(v - setup_.watched_values[i]) > PARAM_CHANGE_EPSILON) {
            setup_.watched_values[i] = v;
            changed = true;
        }
    }
    return changed;
}

void EditorWindow::on_frame(WindowShell& shell) {
    if (rebuild_after_device_loss()) {
        return;
    }
    const WindowClock::time_point now = setup_.clock->now();
    if (!settle_size(shell, now)) {
        return;
    }
    // A focused window ignores the pacer; only an unfocused one waits for its deadline.
    if (!focused_ && repaint_deadline_pending(pacer_, now)) {
        return;
    }
    // Read after the gates above because the call stores the new values: any earlier, a frame that
    // then returned would use up the change.
    const bool params_changed = parameters_changed();
    const float scale = setup_.scale.get_f32();
    const bool due = repaint_due_ && now >= *repaint_due_;
    // Input, a parameter change or a due time brings a pass but not always a paint;
    // repaint_requested_ forces both.
    const bool go_on = repaint_requested_ || params_changed || !events_.empty() ||
                       !(scale == last_scale_) || gui_->has_requested_repaint() || due;
    if (!go_on) {
        return;
    }
    if (!renderer_) {
        repaint_requested_ = false;
        next_repaint_deadline(pacer_, std::chrono::nanoseconds{0}, now);
        repaint_due_.reset();
        // Nothing runs the toolkit without a renderer: input kept for later would replay stale
        // clicks after a rebuild, and would pile up meanwhile.
        events_.clear();
        return;
    }
    // The renderer is resized before the pass, which uses last_scale_ as its native pixels per
    // point.
    if (setup_.scale.sync_f32(last_scale_)) {
        renderer_->resize(scaled_size(logical_size_, last_scale_));
        repaint_requested_ = true;
        if (worth_requesting(last_scale_, shell.scale())) {
            shell.request_scale(last_scale_);
        }
    }
    run_pass_and_paint();
}

void EditorWindow::run_pass_and_paint() {
    RawInput input;
    input.time = std::chrono::duration<double>(setup_.clock->now() - start_time_).count();
    const float z = zoom();
    // The screen is measured in GUI points: a width of 800 at zoom 2 is 400 points, the units
    // on_event uses for the pointer.
    input.screen_rect =
        Rect::from_min_size({0.0f, 0.0f}, {static_cast<float>(logical_size_.width) / z,
                                           static_cast<float>(logical_size_.height) / z});
    input.modifiers = modifiers_;
    input.events = std::move(events_);
    // A moved-from vector has unspecified contents, so it is emptied explicitly.
    events_.clear();
    input.focused = focused_;
    input.native_pixels_per_point = last_scale_;
    FullOutput output =
        gui_->run(input, [this](Ui& root) { setup_.app->ui(root, setup_.context); });

    launch_first_link(output.open_urls);

    // A paint is skipped only if none was requested and the result equals the last one shown. A
    // non-empty texture delta always paints, because the paint call is what hands it to the
    // renderer.
    const bool unchanged = !repaint_requested_ && output.textures_delta.empty() &&
                           output.pixels_per_point == shown_pixels_per_point_ &&
                           output.paint == shown_paint_;
    repaint_requested_ = false;
    if (!unchanged) {
        renderer_->paint(output.textures_delta, output.paint, output.pixels_per_point);
        shown_paint_ = std::move(output.paint);
        shown_pixels_per_point_ = output.pixels_per_point;
    }
    const WindowClock::time_point painted = setup_.clock->now();
    next_repaint_deadline(
        pacer_, unchanged ? std::chrono::nanoseconds{0} : renderer_->last_acquire(), painted);

    // The bound is tested before the cast to integer nanoseconds, which a huge delay would
    // overflow. An infinite or NaN delay fails the test and leaves no deadline; a negative one
    // becomes 0, due at the next frame.
    if (output.repaint_delay <= static_cast<double>(LONGEST_REPAINT_DELAY.count())) {
        const auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(std::fmax(output.repaint_delay, 0.0)));
        repaint_due_ = painted + delay;
    } else {
        repaint_due_.reset();
    }
}

void EditorWindow::launch_first_link(const std::vector<std::string>& urls) {
    for (const std::string& text : urls) {
        if (std::optional<std::string> url = launchable_url(text)) {
            // One launch per frame: a UI that asks every pass cannot flood the system with
            // browsers.
            if (setup_.launch_url) {
                setup_.launch_url(std::move(*url));
            }
            return;
        }
    }
}

// Turns the window's pixel size into a logical one: 800 x 600 pixels at scale 2 gives 400 x 300.
// After limits and aspect ratio it goes into shared_size; the renderer is not touched until
// settle_size picks it up.
void EditorWindow::on_resized(WindowShell& shell, const ResizedEvent& event) {
    const auto f = static_cast<float>(event.scale);
    const float editor_scale = setup_.scale.get_f32();
    // With a fixed scale, an event at another scale is only answered with a request for the
    // editor's own scale; its size is not recorded.
    if (setup_.scale_fixed && std::fabs(editor_scale - f) > FIXED_SCALE_TOLERANCE) {
        if (worth_requesting(editor_scale, shell.scale())) {
            shell.request_scale(editor_scale);
        }
        return;
    }
    if (event.physical != physical_size_) {
        last_size_change_ = setup_.clock->now();
    }
    physical_size_ = event.physical;
    set_host_scale(event.scale);
    const EditorSize logical{
        saturating_round<std::uint32_t>(static_cast<float>(event.physical.width) / f),
        saturating_round<std::uint32_t>(static_cast<float>(event.physical.height) / f)};
    const EditorSize applied =
        apply_editor_size(logical, setup_.limits, setup_.aspect_ratio, size_reported_).size;
    if (!setup_.scale_fixed) {
        setup_.scale.set(event.scale);
    }
    window_logical_size_ = applied;
    setup_.shared_size.store(applied);
}

EventStatus EditorWindow::on_event(WindowShell& shell, const WindowEvent& event) {
    if (const auto* key = std::get_if<KeyboardEvent>(&event)) {
        modifiers_ = modifiers_from_bits(key->modifiers);
        // With Control held no text is sent, so a shortcut does not also type its letter; the key
        // event below still goes out.
        if (!modifiers_.ctrl && key->down && key->key.name == NamedKey::Character) {
            std::string_view text = key->key.text;
            while (!text.empty()) {
                const auto [cp, length] = front_code_point(text);
                if (is_typed_character(cp)) {
                    add_input<TextEvent>({std::string(text.substr(0, length))});
                }
                text.remove_prefix(length);
            }
        }
        if (const std::optional<Key> mapped = map_key(key->key)) {
            add_input<KeyEvent>({*mapped, key->down, key->repeat, modifiers_});
        }
        return EventStatus::Captured;
    }
    if (const auto* moved = std::get_if<CursorMovedEvent>(&event)) {
        modifiers_ = modifiers_from_bits(moved->modifiers);
        const float z = zoom();
        // Clicks are placed at this last known position.
        pointer_pos_ = {moved->position.x / z, moved->position.y / z};
        add_input<PointerMovedEvent>({pointer_pos_});
        return EventStatus::Captured;
    }
    if (const auto* pressed = std::get_if<ButtonPressedEvent>(&event)) {
        reset_focus_and_pacer();
        modifiers_ = modifiers_from_bits(pressed->modifiers);
        if (const std::optional<PointerButton> b = pointer_button(pressed->button)) {
            add_input<PointerButtonEvent>({pointer_pos_, *b, true, modifiers_});
        }
        return EventStatus::Captured;
    }
    if (const auto* released = std::get_if<ButtonReleasedEvent>(&event)) {
        modifiers_ = modifiers_from_bits(released->modifiers);
        if (const std::optional<PointerButton> b = pointer_button(released->button)) {
            add_input<PointerButtonEvent>({pointer_pos_, *b, false, modifiers_});
        }
        return EventStatus::Captured;
    }
    if (const auto* wheel = std::get_if<WheelEvent>(&event)) {
        modifiers_ = modifiers_from_bits(wheel->modifiers);
        // A delta not given in lines goes through the zoom like a position: 30 at zoom 2 is 15
        // points.
        const float factor = wheel->in_lines ? WHEEL_LINE_POINTS : 1.0f / zoom();
        add_input<MouseWheelEvent>(
            {{wheel->delta.x * factor, wheel->delta.y * factor}, modifiers_});
        return EventStatus::Captured;
    }
    if (std::holds_alternative<CursorLeftEvent>(event)) {
        add_input<PointerGoneEvent>({});
        return EventStatus::Captured;
    }
    if (std::holds_alternative<FocusedEvent>(event)) {
        reset_focus_and_pacer();
        return EventStatus::Captured;
    }
    if (std::holds_alternative<UnfocusedEvent>(event)) {
        focused_ = false;
        return EventStatus::Captured;
    }
    if (std::holds_alternative<DamagedEvent>(event)) {
        repaint_requested_ = true;
        return EventStatus::Captured;
    }
    if (const auto* resized = std::get_if<ResizedEvent>(&event)) {
        on_resized(shell, *resized);
        return EventStatus::Ignored;
    }
    // Cursor entered, will close: nothing to do.
    return EventStatus::Ignored;
}

// The renderer gets the window's own lost flag, the one rebuild_after_device_loss watches. A null
// renderer is accepted: on_frame then runs no pass and drops queued input.
std::unique_ptr<EditorWindow> build_editor_window(WindowShell& shell, EditorWindowSetup setup) {
    const EditorSize logical = setup.logical_size;
    const EditorSize physical = scaled_size(logical, setup.open_scale);
    auto window = std::make_unique<EditorWindow>(std::move(setup));
    window->renderer_ = window->setup_.make_renderer(physical, window->device_lost_);
    if (window->setup_.font) {
        install_editor_font(*window->gui_, *window->setup_.font);
    }
    const double scale = shell.scale();
    // This first event takes the same path as a real resize, fixed-scale check included, using the
    // shell's scale and not open_scale.
    ResizedEvent first;
    first.logical_width = logical.width;
    first.logical_height = logical.height;
    first.physical = scaled_size(logical, scale);
    first.scale = scale;
    first.scale_recip = 1.0 / scale;
    window->on_event(shell, first);
    return window;
}

} // namespace veska
