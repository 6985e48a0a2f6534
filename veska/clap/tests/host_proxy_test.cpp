// HostProxy: which host tables init asks for, what can_use_… answers for hosts that lack a record,
// a get_extension, a table or an entry, and that every call reaches the host with its arguments
// when it can and is skipped when it cannot.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "veska/clap/gui_slot.hpp"
#include "veska/clap/host_proxy.hpp"

namespace {

using veska::HostProxy;

// A host whose tables and entries a test can leave out. Every call is recorded as a line.
struct FakeHost {
    FakeHost() {
        // The callbacks below are captureless lambdas, as a C function pointer requires, so this
        // pointer is their only way back to the object. It must be set before a proxy makes any
        // call.
        record.host_data = this;
        record.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
            return self(h).extension(id);
        };
        record.request_restart = [](const clap_host_t* h) { self(h).calls.push_back("restart"); };
        record.request_callback = [](const clap_host_t* h) { self(h).calls.push_back("callback"); };
        params.rescan = [](const clap_host_t* h, clap_param_rescan_flags flags) {
            self(h).calls.push_back("rescan " + std::to_string(flags));
        };
        params.request_flush = [](const clap_host_t* h) { self(h).calls.push_back("flush"); };
        latency.changed = [](const clap_host_t* h) { self(h).calls.push_back("latency"); };
        tail.changed = [](const clap_host_t* h) { self(h).calls.push_back("tail"); };
        preset_load.loaded = [](const clap_host_t* h, std::uint32_t kind, const char* location,
                                const char* key) {
            // A null key is written as <null> because building a string from a null pointer is
            // undefined. The location has no such check, so a test must pass a real string there.
            self(h).calls.push_back("loaded " + std::to_string(kind) + " " + location + " " +
                                    (key != nullptr ? key : "<null>"));
        };
        gui.request_resize = [](const clap_host_t* h, std::uint32_t w, std::uint32_t hh) {
            FakeHost& host = self(h);
            host.calls.push_back("resize " + std::to_string(w) + "x" + std::to_string(hh));
            return host.resize_answer;
        };
    }
    // A copy's host_data would still point at the source object, so calls made through the copy
    // would be recorded in the wrong place. Declaring this also removes the implicit moves.
    FakeHost(const FakeHost&) = delete;

    // Depends on host_data holding a FakeHost, so it may only be given the record of one.
    static FakeHost& self(const clap_host_t* h) { return *static_cast<FakeHost*>(h->host_data); }

    const void* extension(const char* id) {
        // Logged before the refusal check, so a query that is answered with null still counts. The
        // test that expects three GUI queries relies on this, as its second one is refused.
        queries.emplace_back(id);
        if (refused.contains(id)) {
            return nullptr;
        }
        // Ids are compared by their text; comparing the raw pointers would only test whether both
        // sides share the same address.
        const std::string_view name(id);
        if (name == CLAP_EXT_PARAMS) {
            return &params;
        }
        if (name == CLAP_EXT_LATENCY) {
            return &latency;
        }
        if (name == CLAP_EXT_TAIL) {
            return &tail;
        }
        if (name == CLAP_EXT_PRESET_LOAD) {
            return &preset_load;
        }
        if (name == CLAP_EXT_GUI) {
            return &gui;
        }
        return nullptr;
    }

    // The record and the tables start zeroed, so an entry the constructor does not fill stays
    // null. Calling through one would crash the test rather than be recorded.
    clap_host_t record{};
    clap_host_params_t params{};
    clap_host_latency_t latency{};
    clap_host_tail_t tail{};
    clap_host_preset_load_t preset_load{};
    clap_host_gui_t gui{};
    // Read at each query, so a test can withdraw a table or give it back between two calls. The
    // transparent comparison lets a plain C string be looked up without building a std::string.
    std::set<std::string, std::less<>> refused;
    // What the host returns from a resize request. The request is recorded whichever value this
    // holds.
    bool resize_answer = true;
    std::vector<std::string> queries;
    std::vector<std::string> calls;
};

// Every call the proxy offers, each with arguments the host must see unchanged.
std::vector<std::string> call_everything(const HostProxy& proxy) {
    // Tests compare the recorded lines in order, so this sequence is part of their expectations.
    // The resize has to stay last, because the table of cases reads its outcome from the last
    // expected line.
    proxy.request_callback();
    proxy.request_restart();
    proxy.params_rescan(CLAP_PARAM_RESCAN_VALUES);
    proxy.params_request_flush();
    proxy.latency_changed();
    proxy.tail_changed();
    proxy.preset_loaded(CLAP_PRESET_DISCOVERY_LOCATION_FILE, "/p/a.kestrinpreset", "key-a");
    const bool resized = proxy.gui_request_resize(640, 480);
    // "not resized" covers both a host that answers false and one that cannot be reached. Only the
    // recorded calls tell the two apart.
    return {resized ? "resized" : "not resized"};
}

// Resize requests have no field here. Leaving out request_resize therefore still gives seven true
// answers, and shows only in the recorded calls.
struct Answers {
    bool callback, restart, rescan, flush, latency, tail, loaded;

    friend bool operator==(const Answers&, const Answers&) = default;
};

Answers answers(const HostProxy& proxy) {
    // Filled by position, and every field is a bool, so a swapped pair would compile and report
    // the wrong capability. Keep this in the order of the declaration.
    return {proxy.can_use_request_callback(), proxy.can_use_request_restart(),
            proxy.can_use_params_rescan(),    proxy.can_use_params_request_flush(),
            proxy.can_use_latency_changed(),  proxy.can_use_tail_changed(),
            proxy.can_use_preset_loaded()};
}

TEST(HostProxy, InitAsksForEachTableOnceUnderItsOwnId) {
    FakeHost host;
    HostProxy proxy(&host.record);
    EXPECT_TRUE(host.queries.empty()) << "nothing is asked before init";
    proxy.init();
    // The vectors must match in order and length, so a repeated or extra query fails too. The GUI
    // id is absent because that table is asked for at resize time.
    EXPECT_EQ(host.queries, (std::vector<std::string>{CLAP_EXT_PARAMS, CLAP_EXT_LATENCY,
                                                      CLAP_EXT_TAIL, CLAP_EXT_PRESET_LOAD}));
    EXPECT_EQ(answers(proxy), (Answers{true, true, true, true, true, true, true}));
}

TEST(HostProxy, ACompleteHostReceivesEveryCallWithItsArguments) {
    FakeHost host;
    HostProxy proxy(&host.record);
    proxy.init();
    // Drops the four queries from init, so that the check further down sees only what the calls
    // themselves ask for.
    host.queries.clear();
    EXPECT_EQ(call_everything(proxy), (std::vector<std::string>{"resized"}));
    // Flags and location kinds are recorded as numbers: CLAP_PARAM_RESCAN_VALUES is 1 and
    // CLAP_PRESET_DISCOVERY_LOCATION_FILE is 0.
    EXPECT_EQ(host.calls, (std::vector<std::string>{
                              "callback", "restart", "rescan 1", "flush", "latency", "tail",
                              "loaded 0 /p/a.kestrinpreset key-a", "resize 640x480"}));
    EXPECT_EQ(host.queries, (std::vector<std::string>{CLAP_EXT_GUI}));

    host.calls.clear();
    host.resize_answer = false;
    proxy.preset_loaded(CLAP_PRESET_DISCOVERY_LOCATION_FILE, "/p/b", nullptr);
    EXPECT_FALSE(proxy.gui_request_resize(1, 2)) << "the host's answer comes back";
    EXPECT_EQ(host.calls, (std::vector<std::string>{"loaded 0 /p/b <null>", "resize 1x2"}));
}

// Hosts that leave parts out: each missing part silences exactly its own calls.
TEST(HostProxy, WhatAHostLeavesOutIsNeverCalled) {
    struct Case {
        const char* name;
        // Alters the fake host before the proxy exists. A function pointer suffices because none
        // of the lambdas captures anything.
        void (*bend)(FakeHost&);
        Answers usable;
        std::vector<std::string> calls;
    };
    // Same order as call_everything, since some cases cut a range out of it: begin() + 2 drops
    // callback and restart, end() - 1 drops the resize. A line added at either end shifts those
    // ranges.
    const std::vector<std::string> everything = {"callback",
                                                 "restart",
                                                 "rescan 1",
                                                 "flush",
                                                 "latency",
                                                 "tail",
                                                 "loaded 0 /p/a.kestrinpreset key-a",
                                                 "resize 640x480"};
    const Case cases[] = {
        {"no get_extension",
         [](FakeHost& h) { h.record.get_extension = nullptr; },
         {true, true, false, false, false, false, false},
         {"callback", "restart"}},
        {"no tables at all",
         [](FakeHost& h) {
             h.refused = {CLAP_EXT_PARAMS, CLAP_EXT_LATENCY, CLAP_EXT_TAIL, CLAP_EXT_PRESET_LOAD,
                          CLAP_EXT_GUI};
         },
         {true, true, false, false, false, false, false},
         {"callback", "restart"}},
        {"no request_callback, no request_restart",
         [](FakeHost& h) {
             // These two entries sit in the host record itself, so removing them leaves the
             // extension tables untouched.
             h.record.request_callback = nullptr;
             h.record.request_restart = nullptr;
         },
         {false, false, true, true, true, true, true},
         {everything.begin() + 2, everything.end()}},
        {"a params table without rescan",
         [](FakeHost& h) { h.params.rescan = nullptr; },
         {true, true, false, true, true, true, true},
         {"callback", "restart", "flush", "latency", "tail", "loaded 0 /p/a.kestrinpreset key-a",
          "resize 640x480"}},
        {"a params table without request_flush",
         [](FakeHost& h) { h.params.request_flush = nullptr; },
         {true, true, true, false, true, true, true},
         {"callback", "restart", "rescan 1", "latency", "tail", "loaded 0 /p/a.kestrinpreset key-a",
          "resize 640x480"}},
        {"empty latency, tail and preset-load tables",
         [](FakeHost& h) {
             h.latency.changed = nullptr;
             h.tail.changed = nullptr;
             h.preset_load.loaded = nullptr;
         },
         {true, true, true, true, false, false, false},
         {"callback", "restart", "rescan 1", "flush", "resize 640x480"}},
        {"a GUI table without request_resize",
         [](FakeHost& h) { h.gui.request_resize = nullptr; },
         {true, true, true, true, true, true, true},
         {everything.begin(), everything.end() - 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        // Has to come before init, which is when the tables other than the GUI one are fetched.
        c.bend(host);
        HostProxy proxy(&host.record);
        proxy.init();
        EXPECT_EQ(answers(proxy), c.usable);
        // Works because the resize is the last call made, and needs a non-empty list. With no
        // get_extension the list ends in "restart", so "not resized" is expected.
        const bool resizes = c.calls.back() == "resize 640x480";
        EXPECT_EQ(call_everything(proxy),
                  (std::vector<std::string>{resizes ? "resized" : "not resized"}));
        EXPECT_EQ(host.calls, c.calls);
    }
}

TEST(HostProxy, WithoutAHostRecordNothingIsCalledAndNothingFails) {
    HostProxy proxy(nullptr);
    proxy.init();
    EXPECT_EQ(answers(proxy), (Answers{false, false, false, false, false, false, false}));
    EXPECT_EQ(call_everything(proxy), (std::vector<std::string>{"not resized"}));
}

TEST(HostProxy, TablesAreKeptFromInitAndTheirEntriesReadAtEachCall) {
    FakeHost host;
    // Only the entry is missing. The host still hands out the params table, so init has a table to
    // keep.
    host.params.rescan = nullptr;
    HostProxy proxy(&host.record);
    proxy.init();
    EXPECT_FALSE(proxy.can_use_params_rescan());

    // A table withdrawn after init is still the one kept; an entry filled in later is reached.
    host.refused = {CLAP_EXT_PARAMS};
    host.params.rescan = [](const clap_host_t* h, clap_param_rescan_flags flags) {
        FakeHost::self(h).calls.push_back("late rescan " + std::to_string(flags));
    };
    // No second init has run, so a true answer means the entry was read again from the kept table.
    // Asking the host again would have returned null, as the id is now refused.
    EXPECT_TRUE(proxy.can_use_params_rescan());
    proxy.params_rescan(CLAP_PARAM_RESCAN_VALUES);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"late rescan 1"}));
}

TEST(HostProxy, TheGuiTableIsAskedForAtEveryResizeRequest) {
    FakeHost host;
    HostProxy proxy(&host.record);
    proxy.init();
    EXPECT_TRUE(proxy.gui_request_resize(100, 50));
    host.refused = {CLAP_EXT_GUI};
    EXPECT_FALSE(proxy.gui_request_resize(200, 100)) << "a withdrawn GUI table is not used";
    host.refused.clear();
    EXPECT_TRUE(proxy.gui_request_resize(300, 150));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"resize 100x50", "resize 300x150"}));
    // One query for each resize request, including the refused one, and none from init.
    EXPECT_EQ(std::count(host.queries.begin(), host.queries.end(), CLAP_EXT_GUI), 3);
}

// A resize request goes out at the physical size, and what a host throws from it reaches the
// caller (the GUI entry's guard, or the editor window's pass) rather than ending the process.
TEST(HostProxy, AResizeRequestCarriesThePhysicalSizeAndLetsTheHostsFailureThrough) {
    FakeHost host;
    HostProxy proxy(&host.record);
    proxy.init();
    // Logical size times scale: 300 x 2.0 = 600 and 200 x 2.0 = 400.
    EXPECT_TRUE(veska::request_host_resize(proxy, {300, 200}, 2.0));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"resize 600x400"}));
    // The return type is spelled out because the body only throws; it would otherwise be deduced
    // as void, and the lambda would not convert to the entry's type.
    host.gui.request_resize = [](const clap_host_t*, std::uint32_t, std::uint32_t) -> bool {
        throw std::runtime_error("host failure");
    };
    EXPECT_THROW(veska::request_host_resize(proxy, {300, 200}, 1.0), std::runtime_error);
}

} // namespace
