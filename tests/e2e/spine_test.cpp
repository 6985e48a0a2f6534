// The library as a host first meets it: loading, the entry, the factory, the descriptor, the life
// cycle of instances, the run guard, latency notifications and unloading.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "e2e_support.hpp"

namespace {

using veska::host::PluginInstance;
using veska::host::PluginLibrary;
using veska::host::TestHost;

// Loads the built plug-in libraries and drives them partly through the raw CLAP entry and factory
// tables, partly through the host wrappers. The tests declare the PluginLibrary first, then the
// TestHost, then the PluginInstance, so scope exit destroys them in reverse and the library is
// still loaded while the instance goes. Failures are provoked in the test plug-in with FailOn
// scopes and judged both by the returned fallback and by the exact stderr text. The export checks
// read the symbol table with nm instead of loading the library; if the command cannot be started,
// the result is an empty set.
std::set<std::string> exported_symbols(const std::string& path) {
    std::set<std::string> names;
    const std::string cmd = "nm -D --defined-only '" + path + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) {
        return names;
    }
    char line[512];
    while (std::fgets(line, sizeof line, p) != nullptr) {
        std::string s(line);
        // The name is whatever follows the last space of an nm line, so "0000000000001139 T
        // clap_entry" gives "clap_entry".
        const std::size_t last = s.find_last_of(' ');
        if (last != std::string::npos) {
            std::string name = s.substr(last + 1);
            // fgets keeps the newline; left in place, it would make every lookup against the plain
            // names miss.
            while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) {
                name.pop_back();
            }
            names.insert(name);
        }
    }
    ::pclose(p);
    return names;
}

TEST(Entry, LoadsWithoutADisplayAndAnswersExactFactoryIds) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    // The load has to come after the two variables are removed, otherwise code that runs while
    // loading could still find a display.
    PluginLibrary lib(e2e::TORVELLIN);
    EXPECT_EQ(lib.clap_version().major, 1u);
    EXPECT_EQ(lib.clap_version().minor, 2u);
    EXPECT_EQ(lib.clap_version().revision, 2u);
    EXPECT_NE(lib.factory("clap.plugin-factory"), nullptr);
    // Near misses on both sides of the id: one character short, a trailing space, one character
    // more. A comparison by prefix would wrongly accept "clap.plugin-factoryX".
    for (const char* bad : {"clap.plugin-factor", "clap.plugin-factory ", "clap.plugin-factoryX",
                            "", "clap", "clap.preset-discovery-factory/3"}) {
        EXPECT_EQ(lib.factory(bad), nullptr) << '"' << bad << '"';
    }
    // Goes through the raw entry table: a null id must answer null and must not be compared as a
    // string.
    EXPECT_EQ(lib.entry().get_factory(nullptr), nullptr);
    EXPECT_EQ(lib.plugin_factory()->get_plugin_count(lib.plugin_factory()), 1u);
}

TEST(Entry, DescriptorCarriesThePluginInfo) {
    PluginLibrary lib(e2e::TORVELLIN);
    const clap_plugin_factory_t* f = lib.plugin_factory();
    // With a count of 1 the only valid index is 0, so 1 is the first one out of range.
    EXPECT_EQ(f->get_plugin_descriptor(f, 1), nullptr);
    const clap_plugin_descriptor_t* d = f->get_plugin_descriptor(f, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->clap_version.major, 1u);
    EXPECT_STREQ(d->id, "com.kestrin.torvellin");
    EXPECT_STREQ(d->name, "Torvellin");
    EXPECT_STREQ(d->vendor, "Kestrin");
    EXPECT_STREQ(d->url, "https://kestrin.example/torvellin");
    EXPECT_STREQ(d->support_url, "https://kestrin.example/torvellin");
    // These two fields are expected as null pointers, not empty strings, so a reader of the
    // descriptor has to test them before use.
    EXPECT_EQ(d->manual_url, nullptr);
    EXPECT_EQ(d->description, nullptr);
    EXPECT_STREQ(d->version, "1.0.0");
    ASSERT_NE(d->features, nullptr);
    EXPECT_STREQ(d->features[0], "audio-effect");
    // The feature list ends with a null pointer. Finding it at index 1 also proves that there is
    // exactly one feature.
    EXPECT_EQ(d->features[1], nullptr);
}

TEST(Factory, CreateNeedsTheExactId) {
    PluginLibrary lib(e2e::TORVELLIN);
    TestHost host;
    const clap_plugin_factory_t* f = lib.plugin_factory();
    for (const char* bad : {"com.kestrin.torvellin ", "com.kestrin.torvelli", "", "COM.KESTRIN.TORVELLIN"}) {
        EXPECT_EQ(f->create_plugin(f, host.clap_host(), bad), nullptr) << '"' << bad << '"';
    }
    EXPECT_EQ(f->create_plugin(f, host.clap_host(), nullptr), nullptr);
    PluginInstance p(lib, host, e2e::TORVELLIN_ID);
    // Compares addresses, not contents: the instance must refer to the same descriptor object that
    // the factory hands out.
    EXPECT_EQ(p.descriptor(), f->get_plugin_descriptor(f, 0));
}

TEST(LifeCycle, TwentyCyclesOfBothPlugins) {
    for (const std::string& path : {e2e::TORVELLIN, e2e::TEST_PLUGIN}) {
        PluginLibrary lib(path);
        TestHost host;
        const char* id = lib.descriptors().at(0)->id;
        for (int i = 0; i < 20; ++i) {
            PluginInstance p(lib, host, id);
            ASSERT_TRUE(p.init());
            // Odd cycles run at 44100 Hz and even ones at 96000 Hz, while the largest block goes
            // through 64, 128, 256, 512 and 1024. Cycle 7, for example, gets 44100 Hz and 64 << 2
            // = 256. As 2 and 5 share no factor, the 20 cycles cover all ten pairs twice.
            ASSERT_TRUE(p.activate(i % 2 ? 44100.0 : 96000.0, 1, 64u << (i % 5)));
            EXPECT_TRUE(p.start_processing());
            p.reset();
            p.stop_processing();
            p.deactivate();
        }
    }
}

TEST(LifeCycle, ActivateRefusesABadSampleRate) {
    PluginLibrary lib(e2e::TEST_PLUGIN);
    TestHost host;
    PluginInstance p(lib, host, e2e::TEST_PLUGIN_ID);
    ASSERT_TRUE(p.init());
    // NaN needs its own case because it compares false with everything: a test such as rate <= 0
    // would let it through.
    for (double rate : {0.0, -48000.0, double(NAN), double(INFINITY)}) {
        EXPECT_FALSE(p.activate(rate)) << rate;
    }
    // The same instance must still accept a valid rate after four refusals.
    EXPECT_TRUE(p.activate(48000.0));
}

TEST(RunGuard, FailingInitWritesTheGuardLineAndTheInstanceStaysUsable) {
    PluginLibrary lib(e2e::TEST_PLUGIN);
    TestHost host;
    PluginInstance p(lib, host, e2e::TEST_PLUGIN_ID);
    {
        e2e::FailOn fail("init");
        testing::internal::CaptureStderr();
        EXPECT_FALSE(p.init());
        // Ends the capture and compares everything written since it began, so a second or
        // differently worded line fails too.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[veska CLAP] panic in init for veska::test_plugin::HotShellWrapper: "
                  "test plug-in init failure\n");
    }
    // Retries on the same instance once the FailOn scope has ended; a failed init must not leave
    // it unusable.
    EXPECT_TRUE(p.init());
    EXPECT_TRUE(p.activate());
}

TEST(RunGuard, FailingCreateAndActivateAnswerTheirFallbacks) {
    PluginLibrary lib(e2e::TEST_PLUGIN);
    TestHost host;
    {
        e2e::FailOn fail("create");
        testing::internal::CaptureStderr();
        EXPECT_EQ(PluginInstance::try_create(lib, host, e2e::TEST_PLUGIN_ID), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[veska CLAP] panic in create for veska::test_plugin::HotShellWrapper: "
                  "test plug-in create failure\n");
    }
    PluginInstance p(lib, host, e2e::TEST_PLUGIN_ID);
    ASSERT_TRUE(p.init());
    {
        e2e::FailOn fail("engine_reset");
        testing::internal::CaptureStderr();
        EXPECT_FALSE(p.activate());
        // Reset has no result to check here, so its guard line, expected after the one from
        // activate, is the only evidence that the failure was caught.
        p.reset();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[veska CLAP] panic in activate for veska::test_plugin::HotShellWrapper: "
                  "test plug-in reset failure\n"
                  "[veska CLAP] panic in reset for veska::test_plugin::HotShellWrapper: "
                  "test plug-in reset failure\n");
    }
    EXPECT_TRUE(p.activate());
}

// Sets the test plug-in's latency parameter through a flush, as a host does while inactive.
void set_latency(PluginInstance& p, double samples) {
    veska::host::InputEventQueue in;
    in.push(veska::host::make_param_value(0, 4, samples));
    // ASSERT_TRUE returns from this helper only, which is why it must return void; the calling
    // test carries on after a failed flush.
    ASSERT_TRUE(p.flush_params(in));
}

TEST(Latency, ActivationTellsTheHostOnlyWhenTheLatencyChanged) {
    PluginLibrary lib(e2e::TEST_PLUGIN);
    TestHost host;
    PluginInstance p(lib, host, e2e::TEST_PLUGIN_ID);
    ASSERT_TRUE(p.init());
    set_latency(p, 128);
    ASSERT_TRUE(p.activate());
    EXPECT_EQ(host.counts().latency_changed, 1u);
    EXPECT_EQ(p.latency_samples(), 128u);
    p.deactivate();
    ASSERT_TRUE(p.activate());
    // The latency is still 128 on the second activation, so the count stays at 1.
    EXPECT_EQ(host.counts().latency_changed, 1u);
}

TEST(Latency, WithoutTheHostsLatencyExtensionNothingIsCalled) {
    PluginLibrary lib(e2e::TEST_PLUGIN);
    veska::host::HostOptions options;
    options.refused_extensions = {CLAP_EXT_LATENCY};
    TestHost host(options);
    PluginInstance p(lib, host, e2e::TEST_PLUGIN_ID);
    ASSERT_TRUE(p.init());
    set_latency(p, 64);
    EXPECT_TRUE(p.activate());
    EXPECT_EQ(host.counts().latency_changed, 0u);
}

TEST(Exports, OnlyTheIntendedSymbolsAreExported) {
    const std::set<std::string> allowed = {
        "clap_entry",         "veska_init_state",        "veska_drop_state",
        "veska_process",      "veska_reset",             "veska_latency",
        "veska_tail",         "veska_save_state",        "veska_preserve_dsp_state",
        "veska_snapshot_into", "veska_snapshot_version", "veska_build_editor",
        "veska_abi_canary_v2", "__veska_screenshot"};
    for (const std::string& path : {e2e::TORVELLIN, e2e::TEST_PLUGIN}) {
        const std::set<std::string> names = exported_symbols(path);
        // Also catches an empty set from a failed nm run, which the loop below would pass without
        // a single check.
        EXPECT_TRUE(names.count("clap_entry")) << path;
        for (const std::string& n : names) {
            EXPECT_TRUE(allowed.count(n)) << path << " exports " << n;
        }
    }
}

TEST(Exports, DlcloseUnloadsTheLibrary) {
    for (const std::string& path : {e2e::TORVELLIN, e2e::TEST_PLUGIN}) {
        {
            PluginLibrary lib(path);
            TestHost host;
            {
                // The inner block destroys the instance before close, so no plug-in object is left
                // when the library goes.
                PluginInstance p(lib, host, lib.descriptors().at(0)->id);
                ASSERT_TRUE(p.init());
                ASSERT_TRUE(p.activate());
            }
            EXPECT_TRUE(lib.close()) << path;
        }
        // Asked only after the wrapper is gone as well: a library still mapped here would mean
        // that something kept it loaded.
        EXPECT_FALSE(PluginLibrary::is_loaded(path)) << path;
    }
}

} // namespace
