// A fixed, deterministic engine run for instruction counting (bench/callgrind_baseline.sh):
// default parameters with 5 ms lookahead at 48 kHz, stereo with sidechain, 512-frame blocks,
// Standard quality; 100 blocks at 1x, then 20 blocks at 8x and 4 blocks at 64x on a fresh engine
// each. An optional argument picks one factor only ("1", "8" or "64"), or one factor with the
// worst-case settings of worst_case.hpp ("w1", "w8" or "w64").
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "torvellin/engine/engine.hpp"
#include "torvellin/torvellin_params.hpp"
#include "veska/params/meter_slots.hpp"
#include "worst_case.hpp"

namespace {

constexpr double RATE = 48000.0;
constexpr std::uint32_t BLOCK = 512;

double run(std::uint32_t oversampling_index, int blocks, bool worst) {
    auto params = std::make_shared<torvellin::TorvellinParams>();
    auto engine = std::make_unique<torvellin::Engine>();
    veska::MeterSlots meters;
    params->lookahead.set_index(4);
    if (worst) {
        bench::set_worst_case(*params);
    }
    params->oversampling.set_index(oversampling_index);
    params->set_sample_rate(RATE);
    params->snap_smoothers();
    engine->reset(RATE, *params);

    std::vector<double> in[4];
    std::vector<double> out[2];
    std::uint32_t seed = 12345;
    for (auto& ch : in) {
        ch.resize(BLOCK);
        for (double& x : ch) {
            // A fixed linear congruential sequence: the same samples on every machine.
            seed = seed * 1664525u + 1013904223u;
            x = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.8;
        }
    }
    for (auto& ch : out) {
        ch.assign(BLOCK, 0.0);
    }
    std::vector<std::span<double>> ins(std::begin(in), std::end(in));
    std::vector<std::span<double>> outs(std::begin(out), std::end(out));
    veska::ProcessContext context;
    context.transport.tempo = 120.0;
    context.sample_rate = RATE;
    context.frames = BLOCK;
    context.params = params.get();
    context.meters = &meters;
    double sum = 0.0;
    for (int b = 0; b < blocks; ++b) {
        const veska::AudioBuffer buffer{ins, outs, 0, BLOCK};
        engine->process(*params, buffer, context);
        sum += out[0][BLOCK - 1] + out[1][0];
    }
    return sum;
}

} // namespace

int main(int argc, char** argv) {
    struct Run {
        const char* name;
        std::uint32_t oversampling_index;
        int blocks;
        bool worst;
    };
    static constexpr Run RUNS[] = {{"1", 0, 100, false}, {"8", 3, 20, false}, {"64", 6, 4, false},
                                   {"w1", 0, 100, true}, {"w8", 3, 20, true}, {"w64", 6, 4, true}};
    const char* only = argc > 1 ? argv[1] : nullptr;
    double sum = 0.0;
    bool ran = false;
    for (const Run& r : RUNS) {
        // Without an argument, the default settings only, so the three-factor figure stays
        // comparable with earlier baselines.
        if (only == nullptr ? !r.worst : std::strcmp(only, r.name) == 0) {
            sum += run(r.oversampling_index, r.blocks, r.worst);
            ran = true;
        }
    }
    if (!ran) {
        std::fprintf(stderr, "unknown run \"%s\": use 1, 8, 64, w1, w8 or w64\n", only);
        return EXIT_FAILURE;
    }
    // Printed so that the run cannot be optimised away; the figure itself is not checked.
    std::printf("checksum %.17g\n", sum);
    return EXIT_SUCCESS;
}
