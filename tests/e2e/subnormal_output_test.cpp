// No subnormal sample leaves the plug-in: whatever the parameters, every sample written to a
// host's 32-bit or 64-bit output buffer is zero or a normal number of that buffer's type. Hosts
// and the plug-ins after us would otherwise pay for subnormal arithmetic.

#include <cmath>
#include <random>

#include "e2e_support.hpp"

namespace {

using namespace veska::host;

struct ParamSetting {
    clap_id id;
    double plain;
};

// Every parameter at one of its bounds: with these values and noise at 44.1 kHz, the second main
// output channel carried samples of 1e-39 and below, normal as doubles but subnormal once narrowed
// to 32 bits.
const ParamSetting AT_BOUNDS[] = {
    {0x01D964, 1.0},     // Link Feedback Delay Time ms
    {0x01DC93, 2.0},     // RMS Time L
    {0x020BCD, 2.0},     // RMS Time R
    {0x0435E4, 0.0},     // Warm Gain R
    {0x043F56, 0.0},     // Warm Gain L
    {0x07CC89, 0.0},     // Link Auto Knee
    {0x0B500A, 0.0},     // Soft Knee L
    {0x0B5330, 60.0},    // Soft Knee R
    {0x10A4E5, 0.0},     // Knee Mode R
    {0x10C13B, 0.0},     // Knee Mode L
    {0x16D29C, 1.0},     // Link Threshold
    {0x18F164, 1.0},     // Link Diff Mix
    {0x190BCB, 20.0},    // Auto Knee Smooth R
    {0x1921D5, 20.0},    // Auto Knee Smooth L
    {0x1A21FE, 0.0},     // Stereo Mode L
    {0x1A31BC, 2.0},     // Stereo Mode R
    {0x1D053F, 148.0},   // Feedback Division L
    {0x1D2113, 6.0},     // Lookahead
    {0x1D27E1, 148.0},   // Feedback Division R
    {0x1F4CBF, 0.0},     // Warm Mode R
    {0x1F6F61, 0.0},     // Warm Mode L
    {0x202C76, 0.0},     // Link Diff Mode
    {0x2289A2, 1.0},     // Link Ratio Pol
    {0x2AB3EF, 1.0},     // Link Wet Gain
    {0x2D2837, -10.0},   // Input Gain R
    {0x2D31A9, -10.0},   // Input Gain L
    {0x2FF38B, 1.0},     // Link Out Gain Mode
    {0x324CC8, 400.0},   // Master Tuning
    {0x3366D3, 1.0},     // Link Warm Mode
    {0x33859E, 1.0},     // DC Coupling
    {0x348445, 0.0},     // Output Gain Mode R
    {0x34A09B, 2.0},     // Output Gain Mode L
    {0x3591B9, 0.0},     // Link Feedback Delay Time Div
    {0x3635A0, 1.0},     // Link Stereo CV
    {0x394BBF, 200.0},   // Attack L
    {0x396E61, 200.0},   // Attack R
    {0x3D17A8, 0.0},     // Link Filter Freq Mod Amount
    {0x42EFC9, 1.0},     // Link Ratio
    {0x4304B7, 0.0},     // Expand Compress R
    {0x430E29, 0.0},     // Expand Compress L
    {0x436DAC, 0.0},     // Attack Mode R
    {0x43904E, 2.0},     // Attack Mode L
    {0x48181A, 1.0},     // Link Filter Freq Mod Mode
    {0x4F8976, 0.0},     // Link Warm Gain
    {0x509250, 0.0},     // Link Up/Down
    {0x50D1FB, 1.0},     // Link Warm Blend
    {0x55CBA7, 1.0},     // Link Auto Release
    {0x5BF693, 2.0},     // Filter Function L
    {0x5C25CD, 0.0},     // Filter Function R
    {0x5C7E42, 0.0},     // Link Auto Attack
    {0x647337, 0.0},     // Link Release Mode
    {0x681ABE, 100.0},   // Feedback Auto Mod R
    {0x682A7C, -100.0},  // Feedback Auto Mod L
    {0x6ED5BE, 2.0},     // Gain Computer Input L
    {0x6EE57C, 0.0},     // Gain Computer Input R
    {0x6F09EE, 1.0},     // Link Release
    {0x6F1CD6, 6.0},     // Oversampling
    {0x71EEEF, 1.0},     // Link Exp/Comp
    {0x738D02, 0.0},     // Link Output Gain
    {0x7AE299, 5.0},     // Feedback Delay Mode R
    {0x7B0B87, 0.0},     // Feedback Delay Mode L
    {0x7C82B9, 1.0},     // Link RMS Time
    {0x7EB59E, 1.0},     // Ratio Polarity L
    {0x7EC55C, 1.0},     // Ratio Polarity R
    {0x871E31, 0.0},     // Link Feedback Delay Pitch Shift
    {0x8B3AED, 1.0},     // Link Feedback Delay Sync
    {0x8B3D00, 1.0},     // Auto Attack L
    {0x8B6C3A, 1.0},     // Auto Attack R
    {0x8C6FF1, 1.0},     // Feedback Delay Sync R
    {0x8C7FAF, 1.0},     // Feedback Delay Sync L
    {0x8F5F7D, 0.0},     // Feed Mix R
    {0x8F62A3, 1.0},     // Feed Mix L
    {0x90AD08, 0.0},     // Link GC Input
    {0x97A77D, 0.0},     // Link Filter Func
    {0x9956E6, 2.0},     // Release R
    {0x997FD4, 2.0},     // Release L
    {0xA2F227, 1.0},     // Link Feed Mix
    {0xA5913E, 100.0},   // Filter Freq Mod L
    {0xA5A0FC, 100.0},   // Filter Freq Mod R
    {0xA5E44C, 1.0},     // Link Attack Mode
    {0xA75425, 2.0},     // Feedback Delay Sync Mode L
    {0xA7707B, 0.0},     // Feedback Delay Sync Mode R
    {0xAAB4CC, 1.0},     // Link Feedback Delay Pitch Note
    {0xAD70FE, -1.0},    // Diff Mix R
    {0xAD80BC, 1.0},     // Diff Mix L
    {0xAE65B2, 2.0},     // Diff Mix Mode R
    {0xAE8208, 0.0},     // Diff Mix Mode L
    {0xB0CE1E, 144.0},   // Feedback Delay Pitch R
    {0xB0DDDC, 144.0},   // Feedback Delay Pitch L
    {0xB35706, 20000.0}, // Filter Freq L
    {0xB37FF4, 20000.0}, // Filter Freq R
    {0xB43FD9, 123.0},   // Filter Note R
    {0xB468C7, 123.0},   // Filter Note L
    {0xB4C8F2, 0.0},     // Threshold R
    {0xB4E548, -60.0},   // Threshold L
    {0xB768D5, 1.0},     // Link Feedback Delay Mode
    {0xBA9851, 1.0},     // Link Filter Note
    {0xC2EBCB, 0.0},     // Feedback Pitch Shift L
    {0xC301D5, 100.0},   // Feedback Pitch Shift R
    {0xC36069, 0.0},     // Stereo Routing
    {0xC9EF6B, 0.0},     // Warm Blend L
    {0xCA0575, 2.0},     // Warm Blend R
    {0xCE0677, 1.0},     // Link Input Gain
    {0xD17264, 0.0},     // Filter Freq Mod Mode R
    {0xD17BD6, 0.0},     // Filter Freq Mod Mode L
    {0xD376BE, 2000.0},  // Feedback Delay Time R
    {0xD3867C, 0.2},     // Feedback Delay Time L
    {0xD583BD, 1.0},     // Link Feedback Delay Sync Mode
    {0xDA80CA, 1.0},     // Link Feedback Auto Mod
    {0xDEB41F, 1.0},     // Link Attack
    {0xE15772, 0.0},     // Link Filter Freq
    {0xE1D7C8, 1.0},     // Sidechain Feed
    {0xE2BE0A, 1.0},     // Upward Downward L
    {0xE2C130, 0.0},     // Upward Downward R
    {0xEA841D, 0.0},     // Auto Release R
    {0xEA8743, 1.0},     // Auto Release L
    {0xEF1F11, 1.0},     // Link Knee Mode
    {0xEFE298, 0.0},     // Link Knee dB
    {0xF0D4B1, 0.0},     // Release Mode R
    {0xF0E46F, 2.0},     // Release Mode L
    {0xF243F2, 0.0},     // Filter Pitch Track
    {0xF2B99E, 0.0},     // Filter Response R
    {0xF2C95C, 2.0},     // Filter Response L
    {0xF4DFCC, 0.0},     // Stereo Link
    {0xF95D13, -45.0},   // Wet Gain R
    {0xF98C4D, -45.0},   // Wet Gain L
    {0xFD7AEA, 60.0},    // Output Gain L
    {0xFD7E10, 60.0},    // Output Gain R
    {0xFE1F11, 0.0},     // Ratio R
    {0xFE2ECF, 1.0},     // Ratio L
    {0xFE8D62, 1.0},     // Link Filter Resp
    {0xFFE0C0, 2.0},     // Oversampling Quality
};

// How many of the first `frames` samples are subnormal for the buffer's own type; the first
// of them in `first`.
template <typename Sample>
int count_subnormal(const Sample* samples, std::uint32_t frames, double& first) {
    int n = 0;
    for (std::uint32_t i = 0; i < frames; ++i) {
        if (std::fpclassify(samples[i]) == FP_SUBNORMAL && n++ == 0) {
            first = static_cast<double>(samples[i]);
        }
    }
    return n;
}

TEST(SubnormalOutput, NoOutputSampleIsSubnormalWithParametersAtTheirBounds) {
    constexpr std::uint32_t FRAMES = 512;
    PluginLibrary lib(e2e::TORVELLIN);
    TestHost host;
    for (SampleSize size : {SampleSize::Float32, SampleSize::Float64}) {
        SCOPED_TRACE(size == SampleSize::Float32 ? "32-bit buffers" : "64-bit buffers");
        auto p = PluginInstance::create_initialized(lib, host, e2e::TORVELLIN_ID);
        ASSERT_TRUE(p->activate(44100.0, 1, FRAMES));
        ASSERT_TRUE(p->start_processing());
        ProcessBuffers buffers({2, 2}, {2}, FRAMES, size);
        InputEventQueue settings;
        for (const ParamSetting& s : AT_BOUNDS) {
            settings.push(make_param_value(0, s.id, s.plain));
        }
        InputEventQueue none;
        std::mt19937 rng(29);
        std::uniform_real_distribution<double> noise(-1.0, 1.0);
        int subnormal = 0;
        double first = 0.0;
        for (int block = 0; block < 20; ++block) {
            buffers.fill_inputs([&](auto, auto, auto) { return noise(rng); });
            ASSERT_EQ(p->process(buffers, FRAMES, block == 0 ? &settings : &none),
                      CLAP_PROCESS_CONTINUE);
            for (std::uint32_t c = 0; c < 2; ++c) {
                subnormal += size == SampleSize::Float32
                                 ? count_subnormal(buffers.output32(0, c), FRAMES, first)
                                 : count_subnormal(buffers.output64(0, c), FRAMES, first);
            }
        }
        EXPECT_EQ(subnormal, 0) << "the first: " << first;
    }
}

} // namespace
