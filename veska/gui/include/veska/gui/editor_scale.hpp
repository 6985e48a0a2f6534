// The editor host's scale factor: the shared cell an editor and its window read and write, the
// process-wide last scale any window reported, the screenshot scale override, and the rules that
// pick the scale of a new editor (the override, then `VESKA_SCALE`, then the last host scale,
// then 1.0).
//
// Every cell is a single 64-bit atomic accessed without ordering constraints: the values are
// independent numbers, nothing else is published through them.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace veska {

// A shared, reference-counted scale factor; copies share the cell. It always holds a finite
// value above 0. Written by the host thread (Editor::set_scale, open) and by the window thread
// (a window that follows the system scale), read by both. Every operation is lock-free and
// never allocates, except construction.
class EditorScale {
public:
    // Holds value when it is finite and above 0 (subnormal values included), otherwise 1.0,
    // silently. Any thread (allocates the cell).
    explicit EditorScale(double value);

    double get() const noexcept { return cell_->load(std::memory_order_relaxed); }
    // The value narrowed to a 32-bit float.
    float get_f32() const noexcept { return static_cast<float>(get()); }
    // Stores value when it is finite and above 0; otherwise keeps the old value and logs the
    // warning "EditorScale::set ignored a bad value (<value>); expected finite, positive f64"
    // under the target "veska_gui::platform" (only when the facade lets warnings through).
    // Not on the audio thread (the warning may allocate).
    void set(double value) noexcept;
    // Narrows the value to 32 bits; when that equals cache, false; otherwise (NaN in either
    // counts as different) cache takes the narrowed value and the answer is true.
    bool sync_f32(float& cache) const noexcept;

private:
    static_assert(std::atomic<double>::is_always_lock_free);
    std::shared_ptr<std::atomic<double>> cell_;
};

// Whether a scale is usable: finite and above 0 (NaN fails).
bool valid_scale(double value) noexcept;

// The log target and text template of EditorScale::set's warning.
inline constexpr const char* SCALE_LOG_TARGET = "veska_gui::platform";
// The warning's text for a refused value: the value in the shortest decimal form that reads back
// to it, in fixed notation (whole numbers without a fraction; "NaN", "inf", "-inf").
std::string scale_warning_text(double refused);

// The last scale any editor window reported (process-wide, never reset): stores value when it
// is finite and above 0, otherwise nothing. Window threads; any thread.
void set_host_scale(double value) noexcept;
// None until the first accepted value. Any thread.
std::optional<double> last_host_scale() noexcept;

// The screenshot scale override (process-wide; owned by the screenshot driver, which runs one
// screenshot at a time). Set stores a finite value above 0, anything else clears it. Any thread.
void set_screenshot_scale_override(double value) noexcept;
void clear_screenshot_scale_override() noexcept;
std::optional<double> screenshot_scale_override() noexcept;

// `VESKA_SCALE` (read on every call) when it is set and its whole text is a decimal number
// (optional sign, digits with optional fraction and exponent; no white space, no locale) that is
// finite and above 0; else the last host scale; else 1.0. Main or window thread (reads the
// environment).
double scale_from_env() noexcept;

// The screenshot override when set, else scale_from_env().
double effective_scale() noexcept;

// A scale read the way VESKA_SCALE is: none unless the whole text is a decimal number whose value
// is finite and above 0. Any thread; no allocation, no locale.
std::optional<double> parse_scale_text(std::string_view text) noexcept;

} // namespace veska
