// What a plug-in hands the framework: its static description, its parameter set and engine, its
// bus layouts and its editor builder. The framework (CLAP binding, plain exports) is generic over
// this record; each plug-in library defines veska::plugin_export() exactly once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "veska/core/bus_layout.hpp"
#include "veska/core/event_list.hpp"
#include "veska/core/plugin_info.hpp"
#include "veska/core/transport.hpp"
#include "veska/params/meter_slots.hpp"
#include "veska/params/params.hpp"

namespace veska {

enum class ProcessMode : std::uint8_t { Realtime = 0, Buffered = 1, Offline = 2 };

// The byte as stored by the render extension: 1 buffered, 2 offline, anything else realtime.
constexpr ProcessMode process_mode_from_byte(std::uint8_t b) noexcept {
    return b == 1 ? ProcessMode::Buffered : b == 2 ? ProcessMode::Offline : ProcessMode::Realtime;
}

// The engine's answer for one call.
struct ProcessStatus {
    enum class Kind : std::uint8_t { Normal, Tail, ContinueIfNotQuiet };
    Kind kind = Kind::Normal;
    std::uint32_t tail_samples = 0;

    static constexpr ProcessStatus normal() noexcept { return {Kind::Normal, 0}; }
    static constexpr ProcessStatus tail(std::uint32_t n) noexcept { return {Kind::Tail, n}; }
    static constexpr ProcessStatus continue_if_not_quiet() noexcept {
        return {Kind::ContinueIfNotQuiet, 0};
    }
};

// One engine call's channels: every input channel (port 0 first) and every output channel, each
// slice covering the whole host block; the call processes [first, first + frames).
// Inputs and outputs may be the same memory (in-place host buffers).
struct AudioBuffer {
    std::span<const std::span<double>> inputs;
    std::span<const std::span<double>> outputs;
    std::uint32_t first = 0;
    std::uint32_t frames = 0;
};

struct ProcessContext {
    Transport transport;
    EventList* output_events = nullptr;
    double sample_rate = 44100.0;
    std::uint32_t frames = 0;
    const Params* params = nullptr;
    MeterSlots* meters = nullptr;
    ProcessMode process_mode = ProcessMode::Realtime;

    // The parameter reader: get_plain of an identifier (0.0 when unmatched).
    double param(std::uint32_t id) const noexcept { return params->get_plain(id).value_or(0.0); }
    // The meter writer.
    void write_meter(std::uint32_t id, float value) const noexcept { meters->set(id, value); }
};

struct Activation {
    double sample_rate = 44100.0;
    std::uint32_t max_frames = 1024;
    ProcessMode process_mode = ProcessMode::Realtime;
};

// A plug-in's DSP state. reset runs on the main thread at activation and on the audio thread
// when the host resets; process only on the audio thread; the two never overlap. process may
// throw: the caller's guard turns a failure into the host's error status.
class PluginEngine {
public:
    virtual ~PluginEngine() = default;
    virtual void reset(Params& params, const Activation& activation) = 0;
    virtual ProcessStatus process(Params& params, const AudioBuffer& buffer,
                                  ProcessContext& context) = 0;
    // Latency in samples as the host should see it (any thread that owns the engine).
    virtual std::uint32_t latency() const noexcept = 0;
    // Semitones relative to middle C (key 60) of the last note-on.
    virtual void set_note_offset(double semitones) noexcept = 0;
};

// The note offset of one engine call's events, for the process callback and the plain exports
// alike: every NoteOn with a velocity above 0, in list order, sets key - 60 semitones, so the
// last one wins. NoteOn2 events and note-ons of velocity 0 leave the offset as it is. The
// engine's thread; never allocates.
inline void apply_note_offsets(PluginEngine& engine, const EventList& events) noexcept {
    for (const Event& e : events) {
        if (e.kind == EventKind::NoteOn && e.payload.note.velocity > 0) {
            engine.set_note_offset(static_cast<double>(e.payload.note.key) - 60.0);
        }
    }
}

class Editor;
class EditorContext;

struct PluginParts {
    std::shared_ptr<Params> params;
    std::unique_ptr<PluginEngine> engine;
};

struct PluginExport {
    PluginInfo info;
    // Builds the parameter set and the engine (main thread); may throw.
    PluginParts (*create)() = nullptr;
    // Builds only a new engine (the plain exports' veska_init_state); may throw.
    std::unique_ptr<PluginEngine> (*create_engine)() = nullptr;
    std::vector<BusLayout> bus_layouts;
    // Builds the plug-in's editor for its parameter set; null when the plug-in has none.
    std::function<std::unique_ptr<Editor>(std::shared_ptr<Params>)> editor_builder;
    // The wrapper type name that the run guard's lines carry.
    std::string_view wrapper_type_name;
};

// Defined once by each plug-in library; built on first use, lives as long as the process.
const PluginExport& plugin_export();

} // namespace veska
