// The interface through which the framework drives any plug-in editor, and the size rules that
// sit between the host and it.
//
// Units: the host speaks physical pixels, an Editor logical pixels; physical = logical x scale,
// rounded half away from zero. Every conversion saturates to 0 ... 4,294,967,295 (NaN gives 0)
// through veska::saturating_round, so no host or editor number reaches an integer unchecked.
//
// Ownership: an Editor is owned through one std::unique_ptr by the CLAP instance (or by the
// screenshot driver); destroying the owner destroys the editor. The CLAP binding calls every
// operation on the host's main thread (the screenshot driver on its caller's thread); an editor
// that runs a window thread keeps what that thread shares in its own cells.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace veska {

class EditorContext;
class Params;

// A size in whole pixels (logical or physical: the name of the variable says which).
struct EditorSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const EditorSize&, const EditorSize&) = default;
};

// A width : height ratio. A zero in either number means "no ratio" to the size rules.
struct AspectRatio {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const AspectRatio&, const AspectRatio&) = default;
};

struct EditorSizeLimits {
    EditorSize min;
    EditorSize max;
};

// The kind of parent window handed to Editor::open. Only X11 is used (embedded, never floating).
enum class ParentWindowKind : std::uint32_t { X11 = 3 };

// One off-screen frame: 8-bit RGBA, row-major, width x height x 4 bytes, not premultiplied.
struct EditorScreenshot {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The editor's operations, in slot order. Sizes are logical pixels. Unless a comment says
// otherwise the caller is the host's main thread (the screenshot driver's thread for screenshot).
// Any operation may throw; the CLAP binding runs them inside its guard.
class Editor {
public:
    virtual ~Editor() = default;

    // 0: the current logical size.
    virtual EditorSize size() const = 0;
    // 1: opens the editor window inside the parent (an X11 window id). The editor keeps a copy of
    // the context for as long as its window lives. The binding does not look at the answer.
    virtual bool open(ParentWindowKind kind, std::uint64_t parent,
                      const EditorContext& context) = 0;
    // 2: closes the window if one is open; nothing otherwise.
    virtual void close() = 0;
    // 3: no caller in this system.
    virtual void idle() {}
    // 4: asks the editor to take this size; answers whether it accepted it.
    virtual bool set_size(std::uint32_t width, std::uint32_t height) = 0;
    // 5: whether the host may resize the editor.
    virtual bool can_resize() const = 0;
    // 6: a stored flag without a caller in this system.
    virtual bool extra_flag_a() const { return false; }
    // 7, 8: the size limits. After a minimum of 0 is raised to 1, min must not exceed max on
    // either axis (constrain_editor_size refuses limits that break this).
    virtual EditorSize min_size() const = 0;
    virtual EditorSize max_size() const = 0;
    // 9: an option that is always empty in this system.
    virtual std::optional<double> extra_value() const { return std::nullopt; }
    // 10: the width : height ratio the editor keeps, if any.
    virtual std::optional<AspectRatio> aspect_ratio() const = 0;
    // 11: a stored flag without a caller in this system.
    virtual bool extra_flag_b() const { return false; }
    // 12: the host's scale factor (already checked to be finite and above 0 by the binding).
    virtual void set_scale(double scale) = 0;
    // 13: whether the window should follow the system scale instead of the host's.
    virtual void set_follow_system_scale(bool follow) = 0;
    // 14: the parameter state was replaced (state or preset load).
    virtual void state_changed() = 0;
    // 15: renders one frame off-screen; none when the editor cannot.
    virtual std::optional<EditorScreenshot> screenshot(std::shared_ptr<Params> params) = 0;
};

// --- size rules (any thread; none allocates) ---------------------------------------------------

// The largest aspect-correct size inside the clamped box, except where the derived side is then
// held to its own limits:
// 1. minima of 0 become 1;
// 2. each side is clamped to [min, max];
// 3. without a ratio (or with a zero in it) that is the answer;
// 4. otherwise the height follows the width (floor(w x ah / aw), at least 1) when the clamped
//    height can hold it, clamped to the height limits;
// 5. else the width follows the height (floor(h x aw / ah), at least 1), clamped to its limits.
// Throws std::logic_error when, after step 1, a minimum exceeds its maximum: such limits are a
// programming error of the editor (inside a guarded callback the callback answers its fallback).
EditorSize constrain_editor_size(EditorSize size, EditorSize min, EditorSize max,
                                 std::optional<AspectRatio> aspect);

// constrain_editor_size with the editor's own limits and ratio. Throws as the editor's
// operations do, and std::logic_error for broken limits.
EditorSize host_constrained_size(EditorSize size, const Editor& editor);

struct AppliedEditorSize {
    EditorSize size;       // the constrained size
    bool ask_host = false; // whether to ask the host for it
};

// For an editor window's own resize events. Constrains the size; when the result differs from the
// input the host is asked for it only if `reported` was clear, and `reported` is set; when the
// input already conforms `reported` is cleared and nothing is asked. So a run of non-conforming
// resizes produces one host request. Throws std::logic_error for broken limits.
AppliedEditorSize apply_editor_size(EditorSize size, EditorSizeLimits limits,
                                    std::optional<AspectRatio> aspect, bool& reported);

// --- physical and logical pixels (any thread) ----------------------------------------------------

// Scale factors that are within this distance of 1 leave sizes unchanged.
inline constexpr double SCALE_EPSILON = 2.220446049250313e-16;

// Whether a scale changes sizes: above 0 and at least SCALE_EPSILON away from 1 (NaN: false).
bool scale_converts(double scale) noexcept;

// Logical from physical (set_size, adjust_size, pending sizes): when scale_converts, each side
// becomes physical / scale rounded half away, saturated, then raised to at least 1; otherwise the
// sides pass unchanged.
EditorSize to_logical_size(EditorSize physical, double scale) noexcept;

// Physical from logical as get_size reports it: logical x scale rounded half away and saturated,
// whatever the scale (at 1.0 the sides come back unchanged; there is no raise to 1).
EditorSize to_physical_size(EditorSize logical, double scale) noexcept;

// Physical from logical for adjust_size and host resize requests: when scale_converts, logical x
// scale rounded half away, saturated and raised to at least 1; otherwise unchanged.
EditorSize to_physical_request_size(EditorSize logical, double scale) noexcept;

// A size that a re-entrant set_size left pending (physical pixels): when the editor can resize,
// converted to logical, constrained by the editor's limits and handed to Editor::set_size;
// otherwise nothing. Main thread; throws as the editor's operations do.
void apply_pending_size(Editor& editor, EditorSize physical, double scale);

// The pending-size cell's encoding: width << 32 | height; 0 means none.
constexpr std::uint64_t pack_editor_size(EditorSize size) noexcept {
    return std::uint64_t{size.width} << 32 | size.height;
}
constexpr EditorSize unpack_editor_size(std::uint64_t packed) noexcept {
    return {static_cast<std::uint32_t>(packed >> 32), static_cast<std::uint32_t>(packed)};
}

} // namespace veska
