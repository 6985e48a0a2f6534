// The plug-in type's two operations that are neither signal processing nor editor: building the
// shared parameter set and listing the audio-port configurations. The framework glue (engine,
// editor factory, plug-in description) is wired around these.
#pragma once

#include <memory>
#include <vector>

#include "torvellin/torvellin_params.hpp"
#include "veska/core/bus_layout.hpp"

namespace torvellin {

struct TorvellinPlugin {
    // A new parameter set at its defaults in a shared box holding one reference; the caller hands
    // it to the engine, the instance and the editor. Throws std::logic_error when a declaration
    // check fails (never for this table) and std::bad_alloc. Main thread (instance construction
    // and screenshot export).
    static std::shared_ptr<TorvellinParams> create();

    // The three layouts, always in this order, each with the stereo auxiliary "Sidechain" input:
    //   0: stereo "Main" in, stereo "Main" out
    //   1: mono "Main" in, stereo "Main" out
    //   2: mono "Main" in, mono "Main" out
    // Main thread.
    static std::vector<veska::BusLayout> bus_layouts();
};

} // namespace torvellin
