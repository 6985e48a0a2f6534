// A test-only plug-in built from the same framework as Torvellin: pass-through audio with a gain,
// a few parameters of every kind, a settable latency and a way to make chosen callbacks fail.
//
// Failures are chosen with the environment variable VESKA_TEST_FAIL, a comma-separated list of
// names: create, init, engine_reset (activate and reset), process, format (value_to_text).
// With the "Report" switch on, the engine pushes one ParamValue output event per sub-block at the
// sub-block's first sample: id REPORT_FRAMES_ID with the sub-block length, REPORT_NOTE_ID with
// the note offset and REPORT_GAIN_ID with the Gain value it saw.
//
// The test editor (TestEditor below) opens no window: it records every call it receives, has
// limits a test chooses, and at each open plays a script of edits through its EditorContext.
// VESKA_TEST_EDITOR configures it when gui create builds it, as ';'-separated settings:
//   none              the plug-in builds no editor
//   size=WxH          the logical size at creation (400x300)
//   min=WxH, max=WxH  the limits (1x1 and 100000x100000)
//   aspect=W:H        the ratio (none)
//   resize=0|1        can_resize (1)
//   accept=0|1        what set_size answers (1); a refused size is not taken
//   thread=1          the script runs on a thread of its own (joined before open returns), as
//                     an editor's window thread would
//   script=T,T,...    played at every open; tokens:
//     b:ID  v:ID:NORMALIZED  e:ID      begin_edit, set_value, end_edit
//     burst:ID:N                       N set_value calls, values i / N for i = 1..N
//     gestures:ID:N                    N whole gestures, each begin, set_value 0.5, end
//     resize:W:H                       request_resize (logged with the answer)
//     read:ID  meter:ID  transport  custom  setcustom:TEXT
//                                      log what the context answers
// VESKA_TEST_EDITOR_LOG names a file to which the editor appends one line per call ("open 3
// 4660", "set_size 1522 975", "close", "drop", ...). VESKA_TEST_FAIL names "editor" (the builder
// throws) and "editor_close" (close throws).

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "veska/clap/plugin.hpp"
#include "veska/core/editor.hpp"
#include "veska/core/numeric.hpp"
#include "veska/params/editor_context.hpp"
#include "veska/params/param_records.hpp"

namespace veska::test_plugin {

namespace {

// A host enters through plugin_export(), whose record hands out the factories: create_parts makes
// a TestParams and a TestEngine that reads it, and build_editor makes a TestEditor configured from
// the environment. TestParams is the state they meet in: values are written by parameter id, and
// TestEngine::process reads them afresh on each call. The engine keeps only a reference, so the
// parameter set must outlive it. TestEditor never touches TestParams directly; its script acts
// through the EditorContext that open stores before the first token plays. Failure points ask
// should_fail at the moment they are reached, so the outcome follows the environment at that time.
constexpr std::uint32_t GAIN_ID = 1;
constexpr std::uint32_t MODE_ID = 2;
constexpr std::uint32_t BYPASS_ID = 3;
constexpr std::uint32_t LATENCY_ID = 4;
constexpr std::uint32_t REPORT_ID = 5;
constexpr std::uint32_t DYN_BASE_ID = 100; // ten parameters in the group "Main/Dyn"
// The three report ids are absent from append_param_infos, so they exist only as output events:
// get_plain and get_normalized answer nullopt for them.
constexpr std::uint32_t REPORT_FRAMES_ID = 9001;
constexpr std::uint32_t REPORT_NOTE_ID = 9002;
constexpr std::uint32_t REPORT_GAIN_ID = 9003;
// Default flags for info(); Bypass is the one parameter that adds a further flag to them.
constexpr std::uint32_t FLAGS = ParamFlags::AUTOMATABLE | ParamFlags::SPLITS_BLOCKS;

// The position of a label is the plain value of Mode: 0 is Soft, 1 Medium, 2 Hard. The array size
// also sets the range of the parameter, so adding a label widens it.
constexpr std::array<std::string_view, 3> MODE_LABELS = {"Soft", "Medium", "Hard"};

// Compares whole list entries, so "engine" does not match "engine_reset" and a space next to a
// comma becomes part of the name. The variable is read again on every call; unset or empty means
// that nothing fails.
bool should_fail(std::string_view what) noexcept {
    const char* list = std::getenv("VESKA_TEST_FAIL");
    if (list == nullptr) {
        return false;
    }
    std::string_view rest(list);
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        // For the last name comma is npos and substr takes all that is left, so one comparison
        // serves both cases. With "init,process" the first pass compares "init" and the second
        // "process".
        if (rest.substr(0, comma) == what) {
            return true;
        }
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    return false;
}

// The short name is the full name, and flags and group may be left out: such a parameter gets
// FLAGS and no group.
ParamInfo info(std::string_view name, std::uint32_t id, ParamRange range, double def,
               ParamKind kind, ParamUnit unit, std::uint32_t flags = FLAGS,
               std::string_view group = {}) {
    ParamInfo i;
    i.range = range;
    i.name = name;
    i.short_name = name;
    i.group = group;
    i.default_value = def;
    i.id = id;
    i.flags = flags;
    i.kind = kind;
    i.unit = unit;
    return i;
}

constexpr std::array<std::string_view, 10> DYN_NAMES = {"Dyn 1", "Dyn 2", "Dyn 3", "Dyn 4",
                                                        "Dyn 5", "Dyn 6", "Dyn 7", "Dyn 8",
                                                        "Dyn 9", "Dyn 10"};

// Values are reached by id in three steps that the accessors repeat: float_param, then MODE_ID,
// then bool_param. A new parameter must be added to the matching lookup, to append_param_infos and
// to param_count, or some calls will not see it.
class TestParams final : public Params {
public:
    TestParams()
        : gain(info("Gain", GAIN_ID, ParamRange::linear(-60.0, 12.0), 0.0, ParamKind::Float,
                    ParamUnit::Decibels),
               SmoothingStyle::exponential(5.0)),
          latency(info("Latency", LATENCY_ID, ParamRange::integer(0, 8192), 0.0, ParamKind::Int,
                       ParamUnit::None),
                  SmoothingStyle::none()),
          mode(info("Mode", MODE_ID, ParamRange::enumeration(MODE_LABELS.size()), 0.0,
                    ParamKind::Enum, ParamUnit::None),
               MODE_LABELS.size()),
          bypass(info("Bypass", BYPASS_ID, ParamRange::integer(0, 1), 0.0, ParamKind::Bool,
                      ParamUnit::None, FLAGS | ParamFlags::BYPASS)),
          report(info("Report", REPORT_ID, ParamRange::integer(0, 1), 0.0, ParamKind::Bool,
                      ParamUnit::None)) {
        // Ids follow the array index, from 100 for "Dyn 1" to 109 for "Dyn 10"; float_param relies
        // on this to turn an id back into an index.
        for (std::size_t i = 0; i < dyn.size(); ++i) {
            dyn[i] = std::make_unique<FloatParam>(
                info(DYN_NAMES[i], DYN_BASE_ID + static_cast<std::uint32_t>(i),
                     ParamRange::linear(0.0, 1.0), 0.5, ParamKind::Float, ParamUnit::Percent,
                     FLAGS, "Main/Dyn"),
                SmoothingStyle::none());
        }
    }

    FloatParam gain;
    FloatParam latency;
    EnumParam mode;
    BoolParam bypass;
    BoolParam report;
    std::array<std::unique_ptr<FloatParam>, 10> dyn;

    // The const_cast lets const getters and non-const setters share one lookup. Writing through
    // the result is valid because the TestParams objects here are created non-const. Returns null
    // for an id that is not a float parameter, which sends callers on to the next kind.
    FloatParam* float_param(std::uint32_t id) const noexcept {
        if (id == GAIN_ID) {
            return const_cast<FloatParam*>(&gain);
        }
        if (id == LATENCY_ID) {
            return const_cast<FloatParam*>(&latency);
        }
        // The lower bound is tested first, so the unsigned subtraction below cannot wrap. Id 105
        // gives index 5, "Dyn 6", and 110 falls through to null.
        if (id >= DYN_BASE_ID && id < DYN_BASE_ID + dyn.size()) {
            return dyn[id - DYN_BASE_ID].get();
        }
        return nullptr;
    }
    BoolParam* bool_param(std::uint32_t id) const noexcept {
        if (id == BYPASS_ID) {
            return const_cast<BoolParam*>(&bypass);
        }
        if (id == REPORT_ID) {
            return const_cast<BoolParam*>(&report);
        }
        return nullptr;
    }

    std::vector<ParamInfo> param_infos() const override {
        std::vector<ParamInfo> out;
        append_param_infos(out);
        // fetch_add returns the count before this call, so the first call sees 0 and passes
        // whatever the environment says; "init" makes the second and later calls throw. The
        // counter goes up whether or not the failure is chosen.
        if (infos_calls_.fetch_add(1) > 0 && should_fail("init")) {
            throw std::runtime_error("test plug-in init failure");
        }
        return out;
    }
    // This order is also the order of collect_values. It lists Latency after Bypass, unlike the
    // order of the members.
    void append_param_infos(std::vector<ParamInfo>& out) const override {
        out.push_back(gain.info);
        out.push_back(mode.info);
        out.push_back(bypass.info);
        out.push_back(latency.info);
        out.push_back(report.info);
        for (const auto& d : dyn) {
            out.push_back(d->info);
        }
    }
    // Must equal the number of entries append_param_infos adds: five single parameters and the ten
    // of the group, 15 in all.
    std::uint32_t param_count() const noexcept override { return 5 + dyn.size(); }
    std::vector<std::uint32_t> meter_ids() const override { return {METER_ID_BASE}; }

    // An unknown id gives nullopt, which keeps "no such parameter" apart from a real value of 0.
    std::optional<double> get_normalized(std::uint32_t id) const noexcept override {
        if (auto* f = float_param(id)) {
            return f->normalized_value();
        }
        if (id == MODE_ID) {
            return mode.normalized_value();
        }
        if (auto* b = bool_param(id)) {
            return b->get() ? 1.0 : 0.0;
        }
        return std::nullopt;
    }
    double set_normalized(std::uint32_t id, double normalized) noexcept override {
        if (auto* f = float_param(id)) {
            return f->store_normalized(normalized);
        }
        if (id == MODE_ID) {
            return mode.store_normalized(normalized);
        }
        if (auto* b = bool_param(id)) {
            return b->store_normalized(normalized);
        }
        // An unknown id changes nothing, and the caller gets its own value back.
        return normalized;
    }
    // The value is read back after the store, so the answer is what the parameter now holds and
    // not a conversion of the argument. For an unknown id it is 0.0, as in
    // set_normalized_get_normalized.
    double set_normalized_get_plain(std::uint32_t id, double normalized) noexcept override {
        set_normalized(id, normalized);
        return get_plain(id).value_or(0.0);
    }
    double set_normalized_get_normalized(std::uint32_t id, double normalized) noexcept override {
        set_normalized(id, normalized);
        return get_normalized(id).value_or(0.0);
    }
    std::optional<double> get_plain(std::uint32_t id) const noexcept override {
        if (auto* f = float_param(id)) {
            return f->value();
        }
        if (id == MODE_ID) {
            return mode.plain_value();
        }
        if (auto* b = bool_param(id)) {
            return b->plain_value();
        }
        return std::nullopt;
    }
    // Unknown ids fall through all three branches and are ignored; restore_values depends on this
    // to pass over entries that have no parameter here.
    void set_plain(std::uint32_t id, double plain) noexcept override {
        if (auto* f = float_param(id)) {
            f->store_plain(plain);
        } else if (id == MODE_ID) {
            mode.store_plain(plain);
        } else if (auto* b = bool_param(id)) {
            b->store_plain(plain);
        }
    }
    // Formats the plain value it is given, not the one stored, so text can be made for a value the
    // parameter does not hold. The failure check comes before the id lookup and so applies to
    // unknown ids too.
    std::optional<std::string> format_value(std::uint32_t id, double plain) const override {
        if (should_fail("format")) {
            throw std::runtime_error("test plug-in format failure");
        }
        if (auto* f = float_param(id)) {
            return f->format(plain);
        }
        if (id == MODE_ID) {
            const double r = std::round(plain);
            // The range is checked before the cast because converting a negative, too large or NaN
            // double to an integer is undefined. 1.4 rounds to 1 and reads "Medium"; -3, 7 and NaN
            // all fall back to index 0, "Soft".
            const std::size_t index = r >= 0.0 && r < MODE_LABELS.size()
                                          ? static_cast<std::size_t>(r)
                                          : 0;
            return std::string(MODE_LABELS[index]);
        }
        if (bool_param(id) != nullptr) {
            return std::string(BoolParam::label(plain));
        }
        return std::nullopt;
    }
    // Only the float parameters are visited, here and in set_sample_rate; a new FloatParam has to
    // be added to both.
    void snap_smoothers() noexcept override {
        gain.snap_smoother();
        latency.snap_smoother();
        for (auto& d : dyn) {
            d->snap_smoother();
        }
    }
    void set_sample_rate(double sample_rate) noexcept override {
        gain.smoother.set_sample_rate(sample_rate);
        latency.smoother.set_sample_rate(sample_rate);
        for (auto& d : dyn) {
            d->smoother.set_sample_rate(sample_rate);
        }
    }
    // Builds two parallel vectors, where values[n] belongs to ids[n]. It uses the unchecked list
    // so that collecting neither advances the call counter of param_infos nor throws its "init"
    // failure.
    CollectedValues collect_values() const override {
        CollectedValues c;
        for (const ParamInfo& i : param_infos_unchecked()) {
            c.ids.push_back(i.id);
            c.values.push_back(get_plain(i.id).value_or(0.0));
        }
        return c;
    }
    // Applies the pairs in order, so the last one wins when an id occurs twice. Parameters not
    // named keep their present value.
    void restore_values(std::span<const std::pair<std::uint32_t, double>> values) noexcept override {
        for (const auto& [id, v] : values) {
            set_plain(id, v);
        }
    }
    // Nothing to compute: the ids are constants, 1 to 5 and 100 to 109, and do not overlap.
    void validate_ids() const override {}

private:
    std::vector<ParamInfo> param_infos_unchecked() const {
        std::vector<ParamInfo> out;
        append_param_infos(out);
        return out;
    }
    // Mutable because param_infos is const, and atomic so that calls from several threads are
    // still counted one by one.
    mutable std::atomic<int> infos_calls_{0};
};

// Takes its values from params_, bound at construction, and ignores the Params argument of reset
// and process. An engine built without a set therefore runs on the defaults of the one it owns.
class TestEngine final : public PluginEngine {
public:
    explicit TestEngine(const TestParams& params) : params_(params) {}
    // An engine with a parameter set of its own (the plain exports build engines alone).
    TestEngine() : owned_(std::make_unique<TestParams>()), params_(*owned_) {}

    void reset(Params&, const Activation&) override {
        // A chosen failure throws before latency_ is touched, so latency() keeps its earlier
        // answer.
        if (should_fail("engine_reset")) {
            throw std::runtime_error("test plug-in reset failure");
        }
        latency_ = current_latency();
    }

    // Handles one sub-block, frames samples from buffer.first on, and leaves samples outside that
    // span alone. Every parameter is read once per call, so gain and bypass are constant within
    // the sub-block.
    ProcessStatus process(Params&, const AudioBuffer& buffer, ProcessContext& context) override {
        if (should_fail("process")) {
            throw std::runtime_error("test plug-in process failure");
        }
        latency_ = current_latency();
        const double gain_db = params_.gain.value();
        // Decibels become a linear factor: 0 dB gives 1, -20 dB gives 0.1 and the lowest setting,
        // -60 dB, gives 0.001. Bypass replaces the factor only; the report below still sends
        // gain_db.
        const double gain = params_.bypass.get() ? 1.0 : std::pow(10.0, gain_db / 20.0);
        // The sum is formed in std::size_t. With first 32 and frames 32 the loops cover samples 32
        // to 63, and they stop earlier if a channel's span is shorter.
        const std::size_t end = std::size_t{buffer.first} + buffer.frames;
        for (std::size_t ch = 0; ch < buffer.outputs.size(); ++ch) {
            const std::span<double> out = buffer.outputs[ch];
            if (ch < buffer.inputs.size()) {
                const std::span<double> in = buffer.inputs[ch];
                for (std::size_t i = buffer.first; i < end && i < out.size() && i < in.size(); ++i) {
                    out[i] = in[i] * gain;
                }
            } else {
                // An output channel with no matching input is filled with zeros, as it would
                // otherwise keep whatever the buffer held.
                for (std::size_t i = buffer.first; i < end && i < out.size(); ++i) {
                    out[i] = 0.0;
                }
            }
        }
        // Events need both the switch and an output list. The three are pushed in a fixed order:
        // frames, note offset, gain.
        if (params_.report.get() && context.output_events != nullptr) {
            auto report = [&](std::uint32_t id, double value) {
                context.output_events->push(Event::param_value(0, id, value));
            };
            report(REPORT_FRAMES_ID, static_cast<double>(buffer.frames));
            report(REPORT_NOTE_ID, note_offset_);
            report(REPORT_GAIN_ID, gain_db);
        }
        // Written on every call, whether or not Report is on, so the note offset can also be read
        // through the meter.
        context.write_meter(METER_ID_BASE, static_cast<float>(note_offset_));
        return ProcessStatus::normal();
    }

    std::uint32_t latency() const noexcept override { return latency_; }
    void set_note_offset(double semitones) noexcept override { note_offset_ = semitones; }

private:
    std::uint32_t current_latency() const noexcept {
        return saturating_round<std::uint32_t>(params_.latency.value());
    }
    // Must stay declared before params_: members are initialised in declaration order, and the
    // default constructor binds params_ to *owned_. It is null when the engine was given a
    // parameter set from outside.
    std::unique_ptr<TestParams> owned_;
    const TestParams& params_;
    // A copy taken by reset and process, so latency() follows a change of the parameter only after
    // one of them has run.
    std::uint32_t latency_ = 0;
    double note_offset_ = 0.0;
};

// --- test editor ---------------------------------------------------------------------------

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            break;
        }
        text.remove_prefix(at + 1);
    }
    return parts;
}

// The whole text has to be the number. Empty text, "12x", a leading plus, a value out of range and
// a minus sign for an unsigned type all throw, so a mistyped setting stops the test.
template <typename T>
T number(std::string_view text) {
    T value{};
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc{} || result.ptr != text.data() + text.size()) {
        throw std::invalid_argument("VESKA_TEST_EDITOR: bad number '" + std::string(text) + "'");
    }
    return value;
}

// "WxH" or "W:H".
std::pair<std::uint32_t, std::uint32_t> pair_of(std::string_view text, char separator) {
    // Splits at the first separator; a second one ends up in the right half and is rejected by
    // number(), as in "400x300x2".
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos) {
        throw std::invalid_argument("VESKA_TEST_EDITOR: bad pair '" + std::string(text) + "'");
    }
    return {number<std::uint32_t>(text.substr(0, at)), number<std::uint32_t>(text.substr(at + 1))};
}

// to_chars without a precision writes the shortest text that reads back as the same double, such
// as "0.5" or "1", and ignores the locale. That keeps log lines comparable, and 64 characters are
// ample for it.
std::string text_of(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

struct TestEditorConfig {
    bool none = false;
    EditorSize size{400, 300};
    EditorSize min{1, 1};
    EditorSize max{100000, 100000};
    std::optional<AspectRatio> aspect;
    bool can_resize = true;
    bool accept = true;
    bool own_thread = false;
    std::vector<std::string> script;

    // Starts from the defaults above and overrides what is named. A repeated setting replaces the
    // earlier one, except script, whose tokens are appended. Numbers are checked here, but script
    // tokens only when they are played.
    static TestEditorConfig from_env() {
        TestEditorConfig c;
        const char* env = std::getenv("VESKA_TEST_EDITOR");
        if (env == nullptr) {
            return c;
        }
        for (std::string_view setting : split(env, ';')) {
            const std::size_t eq = setting.find('=');
            const std::string_view key = setting.substr(0, eq);
            const std::string_view value =
                eq == std::string_view::npos ? std::string_view{} : setting.substr(eq + 1);
            // Only the key counts, so even "none=0" leaves the plug-in without an editor.
            if (key == "none") {
                c.none = true;
            } else if (key == "size" || key == "min" || key == "max") {
                const auto [w, h] = pair_of(value, 'x');
                (key == "size" ? c.size : key == "min" ? c.min : c.max) = {w, h};
            } else if (key == "aspect") {
                const auto [w, h] = pair_of(value, ':');
                c.aspect = AspectRatio{w, h};
            } else if (key == "resize") {
                // Only the exact text "1" turns a switch on; "true" or an empty value turns it
                // off. The same holds for accept and thread.
                c.can_resize = value == "1";
            } else if (key == "accept") {
                c.accept = value == "1";
            } else if (key == "thread") {
                c.own_thread = value == "1";
            } else if (key == "script") {
                for (std::string_view token : split(value, ',')) {
                    // Tokens are copied into strings because the views point into the environment,
                    // which may change before the editor opens.
                    c.script.emplace_back(token);
                }
            } else if (!key.empty()) {
                throw std::invalid_argument("VESKA_TEST_EDITOR: unknown setting '" +
                                            std::string(key) + "'");
            }
        }
        return c;
    }
};

class TestEditor final : public Editor {
public:
    // size_ is read from config_, not from the argument, which has been moved from by then;
    // config_ therefore has to be declared first. The log path must be set before "create" is
    // recorded, as record() drops lines while it is empty.
    explicit TestEditor(TestEditorConfig config)
        : config_(std::move(config)), size_(config_.size) {
        if (const char* path = std::getenv("VESKA_TEST_EDITOR_LOG")) {
            log_path_ = path;
        }
        record("create");
    }
    ~TestEditor() override { record("drop"); }

    EditorSize size() const override { return size_; }
    bool open(ParentWindowKind kind, std::uint64_t parent, const EditorContext& context) override {
        record("open " + std::to_string(static_cast<std::uint32_t>(kind)) + " " +
               std::to_string(parent));
        // Copied before the script starts, since play_script dereferences context_ on whichever
        // thread it runs.
        context_.emplace(context);
        if (config_.own_thread) {
            // Nothing may leave a thread function: a failure is carried back and rethrown here.
            std::exception_ptr failure;
            std::thread window([this, &failure] {
                try {
                    play_script();
                } catch (...) {
                    failure = std::current_exception();
                }
            });
            // Joining first makes it correct to read failure without a lock and keeps the captured
            // reference alive for the whole life of the thread.
            window.join();
            if (failure) {
                std::rethrow_exception(failure);
            }
        } else {
            play_script();
        }
        return true;
    }
    // The call is logged even when it then fails. A chosen failure leaves the context in place,
    // because the throw comes before the reset.
    void close() override {
        record("close");
        if (should_fail("editor_close")) {
            throw std::runtime_error("test editor close failure");
        }
        context_.reset();
    }
    // Every request is logged, including refused ones. The limits and the ratio are not applied
    // here: with accept on, any size is taken and then returned by size().
    bool set_size(std::uint32_t width, std::uint32_t height) override {
        record("set_size " + std::to_string(width) + " " + std::to_string(height));
        if (!config_.accept) {
            return false;
        }
        size_ = {width, height};
        return true;
    }
    bool can_resize() const override { return config_.can_resize; }
    EditorSize min_size() const override { return config_.min; }
    EditorSize max_size() const override { return config_.max; }
    std::optional<AspectRatio> aspect_ratio() const override { return config_.aspect; }
    void set_scale(double scale) override { record("set_scale " + text_of(scale)); }
    void set_follow_system_scale(bool follow) override {
        record(std::string("follow_system_scale ") + (follow ? "1" : "0"));
    }
    void state_changed() override { record("state_changed"); }
    std::optional<EditorScreenshot> screenshot(std::shared_ptr<Params>) override {
        record("screenshot");
        return std::nullopt;
    }

private:
    // Opens, appends and closes for each line, so the file is up to date after every call and
    // several editors can add to it in turn. If the file cannot be opened the line is dropped and
    // the call being recorded goes on.
    void record(const std::string& line) const {
        if (log_path_.empty()) {
            return;
        }
        if (std::FILE* f = std::fopen(log_path_.c_str(), "a")) {
            std::fputs(line.c_str(), f);
            std::fputc('\n', f);
            std::fclose(f);
        }
    }

    // Runs the tokens in order and stops at the first bad one with an exception; edits already
    // made stay made. A missing field throws through f.at(), and an empty token counts as unknown.
    void play_script() {
        const EditorContext& ctx = *context_;
        for (const std::string& token : config_.script) {
            const std::vector<std::string_view> f = split(token, ':');
            const std::string_view op = f.empty() ? std::string_view{} : f[0];
            // Parsed only when called, so tokens without an id, such as "transport", never reach
            // number().
            auto id = [&] { return number<std::uint32_t>(f.at(1)); };
            if (op == "b") {
                ctx.begin_edit(id());
            } else if (op == "v") {
                ctx.set_value(id(), number<double>(f.at(2)));
            } else if (op == "e") {
                ctx.end_edit(id());
            } else if (op == "burst") {
                const std::uint32_t n = number<std::uint32_t>(f.at(2));
                // Counts from 1 so that the last value is exactly 1: burst:7:4 sends 0.25, 0.5,
                // 0.75 and 1. No begin or end is sent around them, and a count of 0 sends nothing.
                for (std::uint32_t i = 1; i <= n; ++i) {
                    ctx.set_value(id(), static_cast<double>(i) / n);
                }
            } else if (op == "gestures") {
                const std::uint32_t n = number<std::uint32_t>(f.at(2));
                for (std::uint32_t i = 0; i < n; ++i) {
                    ctx.begin_edit(id());
                    ctx.set_value(id(), 0.5);
                    ctx.end_edit(id());
                }
            } else if (op == "resize") {
                const bool answer = ctx.request_resize(number<std::uint32_t>(f.at(1)),
                                                       number<std::uint32_t>(f.at(2)));
                record(std::string("request_resize ") + (answer ? "1" : "0"));
            } else if (op == "read") {
                // Starts with known text so that the log shows whether format_value_into replaced
                // it.
                std::string text = "stale text";
                ctx.format_value_into(id(), text);
                record("read " + std::string(f.at(1)) + " " + text_of(ctx.get_normalized(id())) +
                       " " + text_of(ctx.get_value(id())) + " " + text);
            } else if (op == "meter") {
                record("meter " + std::string(f.at(1)) + " " + text_of(ctx.meter(id())));
            } else if (op == "transport") {
                const Transport t = ctx.transport();
                record("transport " + text_of(t.tempo) + " " +
                       std::to_string(t.time_signature_numerator) + "/" +
                       std::to_string(t.time_signature_denominator) + " " +
                       (t.playing ? "playing" : "stopped"));
            } else if (op == "custom") {
                const std::vector<std::uint8_t> bytes = ctx.custom_state();
                record("custom " + std::string(bytes.begin(), bytes.end()));
            } else if (op == "setcustom") {
                // The text cannot contain a semicolon, comma or colon, as each of these has
                // already been used to split the setting. Its bytes are passed without a
                // terminator.
                const std::string_view text = f.at(1);
                ctx.set_custom_state(std::vector<std::uint8_t>(text.begin(), text.end()));
            } else {
                throw std::invalid_argument("VESKA_TEST_EDITOR: unknown script token '" + token +
                                            "'");
            }
        }
    }

    TestEditorConfig config_;
    EditorSize size_;
    std::string log_path_;
    std::optional<EditorContext> context_;
};

// Three outcomes: an exception, for a chosen failure or a bad setting; null, for "none"; or an
// editor. The parameter set is not used, as the script reaches parameters through the context
// given to open.
std::unique_ptr<Editor> build_editor(std::shared_ptr<Params>) {
    if (should_fail("editor")) {
        throw std::runtime_error("test plug-in editor failure");
    }
    TestEditorConfig config = TestEditorConfig::from_env();
    if (config.none) {
        return nullptr;
    }
    return std::make_unique<TestEditor>(std::move(config));
}

// The failure check comes first, so nothing has been built when it throws. The engine refers to
// *params, and the shared pointer returned beside it is what keeps that object alive.
PluginParts create_parts() {
    if (should_fail("create")) {
        throw std::runtime_error("test plug-in create failure");
    }
    auto params = std::make_shared<TestParams>();
    auto engine = std::make_unique<TestEngine>(*params);
    return PluginParts{params, std::move(engine)};
}

} // namespace

} // namespace veska::test_plugin

namespace veska {

// The record is built on the first call and every later call returns the same object, so the
// reference stays valid for the life of the module. Initialisation of a local static is
// thread-safe.
const PluginExport& plugin_export() {
    static const PluginExport e = [] {
        PluginExport x;
        x.info.name = "Veska Test Plugin";
        x.info.vendor = "Kestrin";
        x.info.url = "https://kestrin.example/veska-test";
        x.info.version = "0.0.1";
        x.info.id = "com.kestrin.veska-test";
        x.info.subcategory = "Utility";
        x.info.preset_folder = "kestrin/veska-test";
        x.info.preset_extension = "veskatestpreset";
        x.info.au_subtype = "Vtst";
        x.info.au_type = "aufx";
        x.info.au_manufacturer = "Kstn";
        x.info.split_granularity = 32;
        x.info.note_input_ports = 1;
        x.info.note_output_ports = 0;
        x.info.category = PluginCategory::Utility;
        x.info.expression_events = false;
        x.create = test_plugin::create_parts;
        // Engines made this way own their parameters, so values set in a set from create do not
        // reach them.
        x.create_engine = []() -> std::unique_ptr<PluginEngine> {
            return std::make_unique<test_plugin::TestEngine>();
        };
        x.editor_builder = test_plugin::build_editor;
        // The layout with the sidechain is listed first and plain stereo second.
        x.bus_layouts.push_back(
            BusLayout::stereo().with_sidechain(ChannelKind::Stereo, 0, "Sidechain"));
        x.bus_layouts.push_back(BusLayout::stereo());
        x.wrapper_type_name = "veska::test_plugin::HotShellWrapper";
        return x;
    }();
    return e;
}

} // namespace veska
