// The plain exports a reloading shell calls, looked up by name in the built libraries.

#include <dlfcn.h>

#include <cstring>

#include "e2e_support.hpp"
#include "stub_params.hpp"
#include "veska/clap/plain_exports.hpp"

namespace {

using veska::host::PluginLibrary;

// A library opened the way a shell opens it, with its exports looked up by name.
class Shell {
public:
    // lib_ has already loaded the library here. RTLD_NOLOAD therefore loads nothing and just
    // returns a handle to the copy in memory, so the exports looked up are those of that same
    // copy.
    explicit Shell(const std::string& path) : lib_(path) {
        handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    }
    // Gives back the extra reference that dlopen took. This body runs before lib_ is destroyed, so
    // the library is still loaded at this point.
    ~Shell() {
        if (handle_ != nullptr) {
            ::dlclose(handle_);
        }
    }
    // F is the function type, taken by decltype from the declaration in the header. A missing name
    // gives null, so a call through the result needs the export to exist.
    template <typename F> F* get(const char* name) const {
        return reinterpret_cast<F*>(::dlsym(handle_, name));
    }

private:
    PluginLibrary lib_;
    void* handle_ = nullptr;
};

// The shell's own parameter set: the test engine reads its own, so nothing here is consulted.
using NoParams = veska::test::StubParams;

TEST(PlainExports, CanaryFillsExactlyItsFields) {
    Shell shell(e2e::TORVELLIN);
    auto* canary = shell.get<decltype(veska_abi_canary_v2)>("veska_abi_canary_v2");
    ASSERT_NE(canary, nullptr);
    unsigned char bytes[144];
    // A fill pattern makes bytes that the export never writes visible afterwards.
    std::memset(bytes, 0xAB, sizeof bytes);
    canary(reinterpret_cast<veska::AbiCanary*>(bytes));
    // Copies the bytes out, because a plain byte array gives no alignment for a direct 64-bit
    // read.
    auto u64 = [&](std::size_t at) {
        std::uint64_t v;
        std::memcpy(&v, bytes + at, 8);
        return v;
    };
    std::uint32_t version;
    std::memcpy(&version, bytes, 4);
    EXPECT_EQ(version, 6u);
    const std::uint64_t sizes[12] = {56, 80, 8, 72, 64, 64, 44, 176, 168, 16, 24, 16};
    // Twelve 8-byte fields from offset 8 to 103. The next field starts at 104.
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(u64(8 + 8 * i), sizes[i]) << i;
    }
    EXPECT_EQ(u64(104), 8u);
    EXPECT_EQ(u64(112), 4u);
    std::uint16_t slots;
    std::memcpy(&slots, bytes + 120, 2);
    EXPECT_EQ(slots, 256u);
    EXPECT_EQ(bytes[122], 2u);
    EXPECT_EQ(u64(128), 0xDDA55BF0FB2C9DE4ULL);
    EXPECT_EQ(bytes[136], 64u);
    // The gaps after the 4-byte version, after byte 122 and after byte 136. They must keep the
    // fill pattern, so the canary may not be written as one whole struct with its padding.
    for (std::size_t at :
         {4, 5, 6, 7, 123, 124, 125, 126, 127, 137, 138, 139, 140, 141, 142, 143}) {
        EXPECT_EQ(bytes[at], 0xAB) << "reserved byte " << at;
    }
}

TEST(PlainExports, FixedAnswers) {
    Shell shell(e2e::TORVELLIN);
    EXPECT_EQ(shell.get<decltype(veska_tail)>("veska_tail")(), 0u);
    // A size of 0 means that there is no extra state to save.
    EXPECT_EQ(shell.get<decltype(veska_save_state)>("veska_save_state")().size, 0u);
    EXPECT_TRUE(shell.get<decltype(veska_preserve_dsp_state)>("veska_preserve_dsp_state")());
    EXPECT_EQ(shell.get<decltype(veska_snapshot_into)>("veska_snapshot_into")(nullptr), 0);
    EXPECT_EQ(shell.get<decltype(veska_snapshot_version)>("veska_snapshot_version")(), 0u);
    auto* init = shell.get<decltype(veska_init_state)>("veska_init_state");
    auto* drop = shell.get<decltype(veska_drop_state)>("veska_drop_state");
    auto* latency = shell.get<decltype(veska_latency)>("veska_latency");
    // The caller owns the engine from here and must hand it to drop exactly once.
    veska::PluginEngine* engine = init();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(latency(engine), 0u);
    drop(engine);
}

TEST(PlainExports, ProcessTakesTheLastNoteOnAsTheNoteOffset) {
    Shell shell(e2e::TEST_PLUGIN);
    auto* init = shell.get<decltype(veska_init_state)>("veska_init_state");
    auto* drop = shell.get<decltype(veska_drop_state)>("veska_drop_state");
    auto* reset = shell.get<decltype(veska_reset)>("veska_reset");
    auto* process = shell.get<decltype(veska_process)>("veska_process");
    veska::PluginEngine* engine = init();
    ASSERT_NE(engine, nullptr);
    NoParams params;
    // The engine learns its sample rate before the first process call.
    reset(engine, &params, 48000.0);

    std::vector<double> l(64, 0.25), r(64, 0.25), out_l(64), out_r(64);
    // Spans only point at the vectors above, which must stay alive and keep their size through
    // both process calls.
    std::span<double> ins[] = {l, r};
    std::span<double> outs[] = {out_l, out_r};
    veska::AudioBuffer buffer{ins, outs, 0, 64};
    veska::MeterSlots meters;
    veska::EventList output(16);
    veska::ProcessContext context;
    context.meters = &meters;
    context.params = &params;
    context.output_events = &output;
    context.frames = 64;
    context.sample_rate = 48000.0;

    auto note = [](std::uint8_t key, std::uint8_t velocity) {
        return veska::Event::make(veska::EventKind::NoteOn, 0, 0,
                                  veska::NotePayload{0, 0, key, velocity});
    };
    veska::EventList events(16);
    events.push(note(64, 100));
    // Both notes are at offset 0, so their order in the list decides. The meter shows 7 for key
    // 67, and with the same base key 64 would have shown 4.
    events.push(note(67, 90));
    process(engine, &params, &buffer, &events, &context);
    EXPECT_EQ(meters.get(veska::METER_ID_BASE), 7.0f);
    // The input passes through at its own level, so the notes do not touch the audio here.
    EXPECT_EQ(out_l[10], 0.25);

    veska::EventList silent(16);
    // A note-on with velocity 0 is a note-off by MIDI convention. It must not count as the last
    // note, so the meter keeps the 7 from the first call.
    silent.push(note(40, 0));
    process(engine, &params, &buffer, &silent, &context);
    EXPECT_EQ(meters.get(veska::METER_ID_BASE), 7.0f);
    drop(engine);
}

} // namespace
