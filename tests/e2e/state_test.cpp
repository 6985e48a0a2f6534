// Saving and restoring the plug-in's state through the CLAP state extension.

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "e2e_support.hpp"
#include "veska/core/fnv1a.hpp"

namespace {

using namespace veska::host;
using Bytes = std::vector<std::uint8_t>;

// Checks the saved state first as bytes at fixed offsets, then as behaviour: round trips, refused
// blobs, damaged values and a load during processing. The fixture gives its tests one library and
// one host, and they create instances from these as they need them. Because the host's records are
// shared by those instances, tests clear them before counting notifications. The two readers copy
// integers out in the machine's own byte order, and the caller must make sure that the offset plus
// the width fits in the buffer.
std::uint32_t u32_at(const Bytes& b, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
std::uint64_t u64_at(const Bytes& b, std::size_t at) {
    std::uint64_t v;
    // Copying avoids a misaligned read: offset 1604, used below, is not a multiple of 8.
    std::memcpy(&v, b.data() + at, 8);
    return v;
}

class TorvellinState : public testing::Test {
protected:
    std::unique_ptr<PluginInstance> make() {
        return PluginInstance::create_initialized(lib, host, e2e::TORVELLIN_ID);
    }
    PluginLibrary lib{e2e::TORVELLIN};
    TestHost host;
};

TEST_F(TorvellinState, DefaultStateIsTheEnvelopeOfEveryParameter) {
    auto p = make();
    const auto bytes = p->save_state();
    ASSERT_TRUE(bytes);
    // 4 bytes of magic, 4 of version, 8 of identity hash and 4 of count make 20; 132 entries of 12
    // bytes add 1584, and two 8-byte words end the blob: 20 + 1584 + 16 = 1620.
    ASSERT_EQ(bytes->size(), 1620u);
    EXPECT_EQ(std::memcmp(bytes->data(), "OAST", 4), 0);
    EXPECT_EQ(u32_at(*bytes, 4), 1u);
    EXPECT_EQ(u64_at(*bytes, 8), veska::fnv1a64("com.kestrin.torvellin"));
    EXPECT_EQ(u32_at(*bytes, 16), 132u);
    const auto infos = p->param_infos();
    ASSERT_EQ(infos.size(), 132u);
    for (std::size_t i = 0; i < infos.size(); ++i) {
        // Entry i holds a 4-byte id at 20 + 12 * i and an 8-byte double right after it, so entry 1
        // has its id at 32 and its value at 36. Entries must follow the order of param_infos.
        EXPECT_EQ(u32_at(*bytes, 20 + 12 * i), infos[i].id) << i;
        double v;
        std::memcpy(&v, bytes->data() + 24 + 12 * i, 8);
        EXPECT_EQ(v, infos[i].default_value) << infos[i].name;
    }
    EXPECT_EQ(u64_at(*bytes, 1604), 0u);
    EXPECT_EQ(u64_at(*bytes, 1612), 0u);
}

TEST_F(TorvellinState, RandomValuesSurviveASaveAndALoadIntoAFreshInstance) {
    auto a = make();
    std::mt19937 rng(11);
    InputEventQueue in;
    for (const auto& info : a->param_infos()) {
        std::uniform_real_distribution<double> d(info.min_value, info.max_value);
        in.push(make_param_value(0, info.id, d(rng)));
    }
    ASSERT_TRUE(a->flush_params(in));
    const auto saved = a->save_state();
    ASSERT_TRUE(saved);
    // The last size does not divide the blob evenly: 1620 = 231 * 7 + 3, which leaves a short
    // final piece and cuts through entries.
    for (std::uint64_t chunk : {UNLIMITED_CHUNK, std::uint64_t{1}, std::uint64_t{7}}) {
        auto b = make();
        // Cleared after the instance is created, so the counts below belong to the load alone.
        host.reset_records();
        ASSERT_TRUE(b->load_state(*saved, chunk));
        EXPECT_EQ(host.counts().params_rescan, 1u);
        EXPECT_EQ(host.rescan_flags(), std::vector<std::uint32_t>{CLAP_PARAM_RESCAN_VALUES});
        for (const auto& info : a->param_infos()) {
            // The reference is what the first instance reports, not the random number sent to it,
            // and the match must be exact.
            EXPECT_EQ(b->param_value(info.id), a->param_value(info.id)) << info.name;
        }
        const auto again = b->save_state(chunk);
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *saved);
    }
}

TEST_F(TorvellinState, RejectedBlobsAnswerFalseWithTheirLinesAndChangeNothing) {
    auto p = make();
    const Bytes good = *p->save_state();
    auto with_version = [&](std::uint32_t v) {
        Bytes b = good;
        std::memcpy(b.data() + 4, &v, 4);
        return b;
    };
    auto foreign = [&] {
        Bytes b = good;
        // Flips the first byte of the identity hash; XOR with 0xFF changes it whatever its value.
        b[8] ^= 0xFF;
        return b;
    };
    // An empty line means a silent refusal. A foreign blob is refused silently when whole but
    // reported as corrupt when cut short, so the structure has to be checked before the identity.
    struct Case {
        const char* what;
        Bytes bytes;
        const char* line;
    } cases[] = {
        {"version 2", with_version(2),
         "veska: state blob carries envelope version 2; this build reads version 1 - load failed\n"},
        {"truncated", Bytes(good.begin(), good.begin() + 100),
         "veska: state blob is a corrupt veska envelope - load failed\n"},
        {"foreign identity", foreign(), ""},
        {"foreign and truncated", [&] { Bytes b = foreign(); b.resize(60); return b; }(),
         "veska: state blob is a corrupt veska envelope - load failed\n"},
        {"three bytes", Bytes{'O', 'A', 'S'}, ""},
        {"not an envelope", Bytes(64, 0x42), ""},
    };
    for (const Case& c : cases) {
        host.reset_records();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(p->load_state(c.bytes)) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.what;
        EXPECT_EQ(host.counts().params_rescan, 0u) << c.what;
    }
    // One instance went through all the cases, so any value that a refused blob had changed would
    // show up here.
    EXPECT_EQ(*p->save_state(), good);
}

TEST_F(TorvellinState, NonFiniteValuesInsideAValidEnvelopeAreDropped) {
    auto p = make();
    Bytes b = *p->save_state();
    const double bad[] = {NAN, INFINITY, -INFINITY, 1e300};
    for (std::size_t i = 0; i < 132; ++i) {
        // Cycles through the four values, so entry 5 gets INFINITY. 1e300 is finite and would pass
        // isfinite, which is why the range is checked as well.
        std::memcpy(b.data() + 24 + 12 * i, &bad[i % 4], 8);
    }
    ASSERT_TRUE(p->load_state(b));
    for (const auto& info : p->param_infos()) {
        const auto v = p->param_value(info.id);
        ASSERT_TRUE(v);
        EXPECT_TRUE(std::isfinite(*v)) << info.name;
        EXPECT_GE(*v, info.min_value) << info.name;
        EXPECT_LE(*v, info.max_value) << info.name;
    }
}

TEST(TestPluginState, ALoadWhileActiveReachesTheAudioThreadAtTheNextBlock) {
    PluginLibrary lib(e2e::TEST_PLUGIN);
    TestHost host;
    auto p = PluginInstance::create_initialized(lib, host, e2e::TEST_PLUGIN_ID);
    InputEventQueue setup;
    setup.push(make_param_value(0, 1, -12.0)); // Gain
    setup.push(make_param_value(0, 5, 1.0));   // Report
    ASSERT_TRUE(p->flush_params(setup));
    const Bytes saved = *p->save_state();
    ASSERT_TRUE(p->activate(48000.0, 1, 256));
    ASSERT_TRUE(p->start_processing());

    InputEventQueue change;
    change.push(make_param_value(0, 1, -3.0));
    ASSERT_TRUE(p->flush_params(change));
    ASSERT_TRUE(p->load_state(saved));
    // The loaded value is visible at once, before any block has run.
    EXPECT_EQ(p->param_value(1), -12.0);

    // The block that takes the state ignores the host's parameter events.
    ProcessBuffers buffers({2, 2}, {2}, 256);
    InputEventQueue in;
    in.push(make_param_value(0, 1, -40.0));
    OutputEventQueue out;
    p->process(buffers, 256, &in, &out);
    std::vector<double> gains;
    for (const auto& e : out.of_type<clap_event_param_value_t>(CLAP_EVENT_PARAM_VALUE)) {
        if (e.param_id == 9003) {
            gains.push_back(e.value);
        }
    }
    // Exactly one report of -12: neither the earlier -3 nor the -40 sent with this block may show
    // up.
    EXPECT_EQ(gains, std::vector<double>{-12.0});
    // The next block reads the host's events again.
    out.clear();
    // Passes the same queue again; only now does its -40 take effect.
    p->process(buffers, 256, &in, &out);
    EXPECT_EQ(p->param_value(1), -40.0);
}

} // namespace
