// The engine's output, bit for bit, as recorded from an earlier build: a change to how the engine
// is written (its blocks, the order of its steps, what it inlines) must not change a single bit
// of what it computes. Each case runs a setting at every oversampling factor, with the quality,
// the block partition and the engine's own switches (the AVX2 build of the steps, the overlapped
// order) varying with the factor; a hash of everything it leaves (both outputs, the published
// meters, the modules' states, the latency) is compared with the one recorded for it. The
// outputs and states do not depend on the partition or the switches; the meters depend on the
// partition (each call publishes, resets the peaks and decays the clip maxima), so each case keeps
// its own.
//
// The hashes were taken on x86-64 with Debian 12's C library, whose exp, log and tanh the engine
// calls for its per-call and per-record values; a change there could move a last bit too.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "engine_settings.hpp"

namespace torvellin::testing {
namespace {

// FNV-1a 64 over the bytes of the values fed to it.
class BitHash {
public:
    template <typename T> void add(const T& value) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        for (const unsigned char b : bytes) {
            hash_ = (hash_ ^ b) * 0x100000001b3ULL;
        }
    }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

struct Case {
    const char* name;
    void (*apply)(TorvellinParams&);
    std::size_t inputs;
    std::size_t outputs;
    double note_offset;
    // One per Oversampling index, 1x to 64x.
    std::uint64_t recorded[7];
};

// Everything that costs at once: both modulations, feedback delays on "Peak", "Warm", the longest
// lookahead, automatic times and knees, sum/difference routing.
void set_costly(TorvellinParams& p) {
    p.lookahead.set_index(6);
    p.stereo_routing.set_index(1);
    set_both(p.filter_function_l, p.filter_function_r, 0);
    set_both(p.filter_freq_mod_mode_l, p.filter_freq_mod_mode_r, 2);
    p.filter_freq_mod_l.set_value(70.0);
    p.filter_freq_mod_r.set_value(-70.0);
    set_both(p.feedback_delay_mode_l, p.feedback_delay_mode_r, 3);
    set_both(p.feedback_auto_mod_l, p.feedback_auto_mod_r, 50.0);
    p.feedback_delay_time_l.set_value(7.0);
    p.feedback_delay_time_r.set_value(9.0);
    set_both(p.feed_mix_l, p.feed_mix_r, 0.6);
    set_both(p.auto_attack_l, p.auto_attack_r, 0.7);
    set_both(p.auto_release_l, p.auto_release_r, 0.7);
    set_both(p.knee_mode_l, p.knee_mode_r, 2);
    set_both(p.warm_mode_l, p.warm_mode_r, 0);
    set_both(p.diff_mix_mode_l, p.diff_mix_mode_r, 1);
    set_both(p.gain_computer_input_l, p.gain_computer_input_r, 2);
}

// Feedback delays on "Envelope" and "RMS", gliding up from 0 through delays below one sample.
void set_gliding(TorvellinParams& p) {
    p.feedback_delay_mode_l.set_index(5);
    p.feedback_delay_mode_r.set_index(4);
    set_both(p.feedback_delay_time_l, p.feedback_delay_time_r, 0.2);
    set_both(p.feedback_auto_mod_l, p.feedback_auto_mod_r, 10.0);
    set_both(p.feed_mix_l, p.feed_mix_r, 0.6);
    set_both(p.auto_attack_l, p.auto_attack_r, 0.6);
    p.release_mode_l.set_index(0);
    p.attack_mode_r.set_index(2);
}

// The delay and the filter following the host's tempo, a pitch and a note; upward compression.
void set_tracking(TorvellinParams& p) {
    p.feedback_delay_mode_l.set_index(1);
    p.feedback_delay_mode_r.set_index(1);
    p.feedback_delay_sync_mode_l.set_index(1);
    p.feedback_delay_sync_mode_r.set_index(2);
    p.feedback_division_l.set_index(40);
    p.feedback_delay_pitch_r.set_index(60);
    set_both(p.feed_mix_l, p.feed_mix_r, 0.8);
    p.filter_pitch_track.set(true);
    set_both(p.filter_note_l, p.filter_note_r, 60);
    p.filter_function_l.set_index(1);
    p.filter_response_l.set_index(1);
    set_both(p.upward_downward_l, p.upward_downward_r, 0);
    p.knee_mode_r.set_index(1);
    p.stereo_mode_l.set_index(2);
    p.lookahead.set_index(3);
}

void set_defaults(TorvellinParams& p) {
    p.lookahead.set_index(4);
}

void set_busy_alone(TorvellinParams& p) {
    set_busy(p, 0);
}

void set_external_alone(TorvellinParams& p) {
    set_external(p, 0);
}

void set_mono_external(TorvellinParams& p) {
    set_busy(p, 0);
    p.sidechain_feed.set_index(1);
}

void set_compact(TorvellinParams& p) {
    set_costly(p);
    p.compact_window.store(true);
}

template <std::uint32_t C> void set_family(TorvellinParams& p) {
    set_combination(p, C, 0);
}

const Case CASES[] = {
    {"defaults with 5 ms lookahead",
     set_defaults,
     4,
     2,
     0.0,
     {0xb7b3cb0ad2d6a500, 0x63692a54ecee9d7b, 0xc89e78b271d23574, 0xd06029addf60e7b8,
      0x9478d756e868049b, 0x3b4afc6214c69daf, 0x8abd3b45f291ff72}},
    {"busy",
     set_busy_alone,
     4,
     2,
     0.0,
     {0xa5da7607aaafc200, 0x177af63783001e91, 0x787b20e4763a490e, 0x54a29adf2fc3317a,
      0x895ce2b820f30809, 0x265ddd5ab30f8aab, 0x8f663fcd06a93b63}},
    {"external feed",
     set_external_alone,
     4,
     2,
     0.0,
     {0xc1d82d4585b94dc0, 0x459eaac05f2e0994, 0x2812cde546e3a135, 0x6e68f34a4674e50d,
      0x28720096917d86ff, 0x94c990e74855baac, 0x1f9d24fb3f0e6ad7}},
    {"everything that costs",
     set_costly,
     4,
     2,
     0.0,
     {0x203230d18bb0c7b2, 0xd13ae5bb666d96b4, 0x5bad889f501a09cf, 0x314b3de747e1c8c2,
      0x38bf24e657c67f0b, 0xc6dafaa2a56dcb9e, 0x4b4e98fa548a4778}},
    {"delays gliding up from 0",
     set_gliding,
     4,
     2,
     0.0,
     {0xd96b328c72ae13ef, 0x735f45dd516d98ee, 0x0524073d631b207e, 0xde7897f1f22d5eb1,
      0xe67ee5e67877ff9e, 0xe287457578a0587d, 0x8c410beb46d94a9f}},
    {"tempo, pitch and a note",
     set_tracking,
     4,
     2,
     7.0,
     {0xfc83c7f2ec41351f, 0x2f2af1483fb14137, 0x507cb1fcd81db3ff, 0xeaec33a092edda3e,
      0x6024600137830316, 0x59aa43621a7c7fe7, 0xe17b5f3b0309d6df}},
    {"mono in, stereo out",
     set_busy_alone,
     1,
     2,
     0.0,
     {0xc4473c7503d23a75, 0xbc3eafafbbadcebd, 0xb2e7d1c6bfd9197d, 0xa3cac4ebcb292a59,
      0xe7a8289017d777e5, 0x493639bb497bfa8d, 0x9e188347fe3670f9}},
    {"mono with sidechain, one output",
     set_mono_external,
     3,
     1,
     0.0,
     {0xebd846941da3d1de, 0x12583d48b4985379, 0xac22800f1985d716, 0x2f40de03d8101473,
      0x030a6f0ce5fd2c79, 0x1868e9e47bec663f, 0x85213daa8e0bb712}},
    {"stereo without sidechain",
     set_costly,
     2,
     2,
     0.0,
     {0x783b4e97c9840353, 0x93848a8f2c3ee6f0, 0x0218f7a2d3edc75b, 0x7a74191311d6ee22,
      0x4a2b93032d45c5d6, 0x5dd34e3d0bb1a1e1, 0xf9cf82bd649f1a89}},
    {"compact window",
     set_compact,
     4,
     2,
     0.0,
     {0x9c7586ec16104c24, 0x4c2e0a3df3f5ac57, 0xd3888e8214bcfd0c, 0x3db57591a42df141,
      0x8c5474f04db544c7, 0xd53851c8cde38ecd, 0x338b538d25c799ad}},
    {"mode family 1",
     set_family<1>,
     4,
     2,
     0.0,
     {0xc4e4434616e23301, 0x58f7dd09c8246fed, 0x82ff00a89a43c483, 0x3e708dfb1c4db07f,
      0x44415bf1f5ae387c, 0xaa330ac3ba5b011d, 0xbcd495ea647977d2}},
    {"mode family 4",
     set_family<4>,
     4,
     2,
     0.0,
     {0x4cbacf73a092e891, 0x0b93f3b21b4321e4, 0xb0a135e4f4c1603f, 0x46eac6bffc1a9d82,
      0x4c502776d0a24451, 0x39834db0721899f9, 0xe91b1eba62849da9}},
    {"mode family 7",
     set_family<7>,
     4,
     2,
     0.0,
     {0x7069d083a9e8a3b7, 0x81b908414d27f2ff, 0x264dbefeb534e721, 0x209b3b515370e78e,
      0xf63ff220b81e9c62, 0x11bb0fc029673a3f, 0xa9c819e173d9c2ab}},
};

// Sines, noise and a loud burst (the gain computer, the clip and saturation stages at work), a
// silent stretch, and one non-finite sample per channel.
Channels input(std::size_t channels, std::size_t n) {
    Channels in = {sine(n, 220.0, 44100.0, 0.7), noise(n, 0.4, 5), noise(n, 0.6, 6),
                   sine(n, 90.0, 44100.0, 0.8)};
    in.resize(channels);
    for (std::size_t c = 0; c < channels; ++c) {
        for (std::size_t i = n / 3; i < n / 3 + n / 8; ++i) {
            in[c][i] *= 3.0 + static_cast<double>(c);
        }
        for (std::size_t i = n / 2; i < n / 2 + n / 10; ++i) {
            in[c][i] = 0.0;
        }
        in[c][n / 5 + c] = c % 2 == 0 ? std::numeric_limits<double>::quiet_NaN()
                                      : std::numeric_limits<double>::infinity();
    }
    return in;
}

std::uint64_t run_case(const Case& c, std::size_t case_index, std::uint32_t factor_index) {
    const std::size_t variant = case_index + factor_index;
    Harness h;
    c.apply(h.params());
    h.params().oversampling.set_index(factor_index);
    h.params().oversampling_quality.set_index(static_cast<std::uint32_t>(variant % 3));
    h.engine().set_wide_steps(variant % 2 == 0);
    h.engine().set_overlapped_steps(variant % 3 != 2);
    h.tempo = 97.0;
    h.activate();
    h.engine().set_note_offset(c.note_offset);

    const std::size_t n = factor_index <= 2 ? 2400 : factor_index <= 4 ? 1600 : 1000;
    std::mt19937 gen(static_cast<std::uint32_t>(variant));
    const auto partition = [&gen, variant](std::size_t) -> std::size_t {
        switch (variant % 4) {
        case 0:
            return 512;
        case 1:
            return 97;
        case 2:
            return 1 + gen() % 700;
        default:
            return gen() % 4 == 0 ? 1 : 33;
        }
    };
    const Channels out = h.run(input(c.inputs, n), c.outputs, partition);

    BitHash hash;
    for (const Signal& s : out) {
        for (const double x : s) {
            hash.add(x);
        }
    }
    for (std::uint32_t offset = 0; offset < meter::COUNT; ++offset) {
        hash.add(h.meter(offset));
    }
    for (std::size_t m = 0; m < 2; ++m) {
        hash.add(h.engine().module_state(m));
    }
    hash.add(h.engine().latency());
    return hash.value();
}

TEST(EngineRecordedOutput, EveryFactorGivesTheRecordedBits) {
    for (std::size_t k = 0; k < std::size(CASES); ++k) {
        const Case& c = CASES[k];
        for (std::uint32_t f = 0; f < 7; ++f) {
            SCOPED_TRACE(::testing::Message() << c.name << " at " << (1 << f) << "x");
            EXPECT_EQ(run_case(c, k, f), c.recorded[f]);
        }
    }
}

} // namespace
} // namespace torvellin::testing
