/*
 * Plays the plug-in's side against TestHost: each test takes the C host record from clap_host(),
 * calls through its function pointers and extension tables, and then reads back what the C++
 * object recorded. The callbacks receive only the C record, so they have to find their TestHost
 * from it, which is why a record with null host_data gets neutral answers. Options changed through
 * options() take effect on later calls, while counts and argument records build up until
 * reset_records().
 */
#include "veska_host/test_host.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace veska::host {
namespace {

// Fetches an extension table and casts it unchecked, so T has to be the table type that belongs to
// id. With T = void it yields the bare address, which is enough to compare two tables.
template <typename T> const T* ext(const TestHost& host, const char* id) {
    const clap_host_t* h = host.clap_host();
    return static_cast<const T*>(h->get_extension(h, id));
}

TEST(TestHost, DescribesItselfAsVeskaHost) {
    TestHost host;
    const clap_host_t* h = host.clap_host();
    EXPECT_STREQ(h->name, "veska-host");
    EXPECT_STREQ(h->version, "1.0.0");
    EXPECT_NE(h->vendor, nullptr);
    EXPECT_NE(h->url, nullptr);
    EXPECT_TRUE(clap_version_is_compatible(h->clap_version));
    // The round trip from the C record back to the object that owns it.
    EXPECT_EQ(TestHost::from(h), &host);
}

TEST(TestHost, AnswersItsExtensionsAndRefusesChosenOnes) {
    TestHost host;
    const char* offered[] = {
        CLAP_EXT_PARAMS,      CLAP_EXT_LATENCY,     CLAP_EXT_TAIL,
        CLAP_EXT_GUI,         CLAP_EXT_PRESET_LOAD, CLAP_EXT_PRESET_LOAD_COMPAT,
        CLAP_EXT_STATE,       CLAP_EXT_LOG,         CLAP_EXT_THREAD_CHECK,
        CLAP_EXT_AUDIO_PORTS, CLAP_EXT_NOTE_PORTS,  CLAP_EXT_REMOTE_CONTROLS};
    const clap_host_t* h = host.clap_host();
    for (const char* id : offered) {
        SCOPED_TRACE(id);
        EXPECT_NE(h->get_extension(h, id), nullptr);
    }
    // Null, a longer id and a shorter id are all refused, so ids are matched whole and not by
    // prefix.
    EXPECT_EQ(h->get_extension(h, nullptr), nullptr);
    EXPECT_EQ(h->get_extension(h, "clap.params2"), nullptr);
    EXPECT_EQ(h->get_extension(h, "clap.param"), nullptr);
    // Both ids lead to one table, so a plug-in may ask for either.
    EXPECT_EQ(ext<void>(host, CLAP_EXT_PRESET_LOAD), ext<void>(host, CLAP_EXT_PRESET_LOAD_COMPAT));

    // Takes effect on the existing host; the record h stays the same.
    host.options().refused_extensions = {CLAP_EXT_LATENCY, CLAP_EXT_PRESET_LOAD};
    EXPECT_EQ(h->get_extension(h, CLAP_EXT_LATENCY), nullptr);
    EXPECT_EQ(h->get_extension(h, CLAP_EXT_PRESET_LOAD), nullptr);
    EXPECT_NE(h->get_extension(h, CLAP_EXT_PRESET_LOAD_COMPAT), nullptr); // refused one by one
    // 12 offered ids, 3 bad ones, 2 for the table comparison and 3 after the refusals make 20.
    // Refused and null queries count too.
    EXPECT_EQ(host.counts().get_extension, 20u);
    const auto queries = host.extension_queries();
    ASSERT_EQ(queries.size(), 20u);
    // The loop filled entries 0 to 11, so entry 12 is the null query, kept as readable text.
    EXPECT_EQ(queries[12], "<null>");

    HostOptions bare;
    bare.null_get_extension = true;
    bare.offer_log = false;
    TestHost without(bare);
    // Here the function pointer itself is null, unlike a host that answers each query with null.
    EXPECT_EQ(without.clap_host()->get_extension, nullptr);
}

TEST(TestHost, CountsCallbacksAndRecordsTheirArguments) {
    TestHost host;
    const clap_host_t* h = host.clap_host();
    h->request_restart(h);
    h->request_process(h);
    h->request_process(h);
    const auto* params = ext<clap_host_params_t>(host, CLAP_EXT_PARAMS);
    params->rescan(h, CLAP_PARAM_RESCAN_VALUES);
    // INFO is 4 and TEXT is 2, so this call is recorded as 6.
    params->rescan(h, CLAP_PARAM_RESCAN_INFO | CLAP_PARAM_RESCAN_TEXT);
    params->clear(h, 7, CLAP_PARAM_CLEAR_ALL);
    params->request_flush(h);
    ext<clap_host_latency_t>(host, CLAP_EXT_LATENCY)->changed(h);
    ext<clap_host_tail_t>(host, CLAP_EXT_TAIL)->changed(h);
    const auto* gui = ext<clap_host_gui_t>(host, CLAP_EXT_GUI);
    EXPECT_TRUE(gui->request_resize(h, 640, 480));
    // The answer changes but the request is still counted and its size kept, hence two entries
    // below.
    host.options().request_resize_answer = false;
    EXPECT_FALSE(gui->request_resize(h, 1, 2));
    gui->closed(h, true);
    const auto* preset = ext<clap_host_preset_load_t>(host, CLAP_EXT_PRESET_LOAD);
    preset->loaded(h, CLAP_PRESET_DISCOVERY_LOCATION_FILE, "/tmp/a.preset", nullptr);
    preset->on_error(h, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "key", 5, "bad");
    ext<clap_host_log_t>(host, CLAP_EXT_LOG)->log(h, CLAP_LOG_WARNING, "careful");

    // Copied into a local, so the checks below look at one fixed set of counts.
    const HostCallCounts c = host.counts();
    EXPECT_EQ(c.request_restart, 1u);
    EXPECT_EQ(c.request_process, 2u);
    EXPECT_EQ(c.params_rescan, 2u);
    EXPECT_EQ(c.params_clear, 1u);
    EXPECT_EQ(c.params_request_flush, 1u);
    EXPECT_EQ(c.latency_changed, 1u);
    EXPECT_EQ(c.tail_changed, 1u);
    EXPECT_EQ(c.gui_request_resize, 2u);
    EXPECT_EQ(c.gui_closed, 1u);
    EXPECT_EQ(c.preset_load_loaded, 1u);
    EXPECT_EQ(c.preset_load_on_error, 1u);
    EXPECT_EQ(c.log, 1u);
    EXPECT_EQ(host.rescan_flags(), (std::vector<std::uint32_t>{1u, 6u}));
    ASSERT_EQ(host.clear_calls().size(), 1u);
    EXPECT_EQ(host.clear_calls()[0].param_id, 7u);
    EXPECT_EQ(host.resize_requests(), (std::vector<ResizeRequest>{{640, 480}, {1, 2}}));
    EXPECT_EQ(host.gui_closed_calls(), std::vector<bool>{true});
    const auto loaded = host.preset_loaded_calls();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].location, "/tmp/a.preset");
    // A null pointer is recorded as nullopt, which keeps it apart from an empty string.
    EXPECT_EQ(loaded[0].load_key, std::nullopt);
    const auto errors = host.preset_error_calls();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].location, std::nullopt);
    EXPECT_EQ(errors[0].os_error, 5);
    EXPECT_EQ(errors[0].message, "bad");
    ASSERT_EQ(host.log_messages().size(), 1u);
    EXPECT_EQ(host.log_messages()[0].message, "careful");

    // Clears the counters and the argument lists together.
    host.reset_records();
    EXPECT_EQ(host.counts().request_process, 0u);
    EXPECT_TRUE(host.rescan_flags().empty());
}

TEST(TestHost, RequestCallbackIsPendingUntilTakenUnlessTheHostIgnoresIt) {
    TestHost host;
    const clap_host_t* h = host.clap_host();
    EXPECT_FALSE(host.take_callback_request());
    h->request_callback(h);
    // Two requests before a take merge into one pending flag, so the second take finds nothing.
    h->request_callback(h);
    EXPECT_TRUE(host.take_callback_request());
    EXPECT_FALSE(host.take_callback_request());

    HostOptions lazy;
    lazy.request_callback_does_nothing = true;
    TestHost ignoring(lazy);
    ignoring.clap_host()->request_callback(ignoring.clap_host());
    // The ignored request is still counted; it just never becomes pending.
    EXPECT_EQ(ignoring.counts().request_callback, 1u);
    EXPECT_FALSE(ignoring.take_callback_request());
}

TEST(TestHost, ThreadCheckKnowsTheMainThread) {
    TestHost host;
    const clap_host_t* h = host.clap_host();
    const auto* check = ext<clap_host_thread_check_t>(host, CLAP_EXT_THREAD_CHECK);
    EXPECT_TRUE(check->is_main_thread(h));
    EXPECT_FALSE(check->is_audio_thread(h));
    // Both start at the opposite of the expected answer, so a thread that stored nothing would
    // fail the test.
    bool main_there = true;
    bool audio_there = false;
    std::thread([&] {
        main_there = check->is_main_thread(h);
        audio_there = check->is_audio_thread(h);
    }).join();
    EXPECT_FALSE(main_there);
    EXPECT_TRUE(audio_there);
}

TEST(TestHost, ForeignRecordsAreAnsweredNeutrally) {
    TestHost host;
    // A copy keeps the working function pointers; only the link back to the TestHost is cut.
    clap_host_t foreign = *host.clap_host();
    foreign.host_data = nullptr;
    EXPECT_EQ(foreign.get_extension(&foreign, CLAP_EXT_PARAMS), nullptr);
    foreign.request_restart(&foreign);
    const auto* gui = ext<clap_host_gui_t>(host, CLAP_EXT_GUI);
    EXPECT_FALSE(gui->request_resize(&foreign, 1, 1));
    EXPECT_EQ(host.counts().request_restart, 0u);
}

} // namespace
} // namespace veska::host
