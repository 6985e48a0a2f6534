// The strict checks must fire: an in-process plug-in with one chosen fault at a time.
#include "veska_host/plugin_checks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "veska_host/plugin_instance.hpp"
#include "veska_host/test_host.hpp"

namespace veska::host {
namespace {

// The callbacks below look at g_fault each time they are called, and each value changes one answer
// only, so a test can tie a reported violation to its cause.
enum class Fault {
    None,
    GetInfoPastCountAnswersTrue,
    GetInfoPastCountWrites,
    DefaultOutsideRange,
    NanRange,
    DuplicateParamId,
    UnterminatedName,
    TextWithoutNul,
    TextPastCapacity,
    TextRoundTripDiffers,
    StereoWithOneChannel,
    PortGetPastCountAnswersTrue,
    MainPortNotFirst,
    NullParamsFunction,
    StateDiffersAfterLoad,
    UnknownExtensionAnswered,
};

// Plain C callbacks get no test context, so they share these globals. A test that changes g_fault
// or g_value must put it back, or later tests see a different plug-in. g_saves just counts on.
Fault g_fault = Fault::None;
double g_value = 0.5;
std::uint32_t g_saves = 0;

uint32_t p_count(const clap_plugin_t*) noexcept {
    return 2;
}

bool p_get_info(const clap_plugin_t*, uint32_t index, clap_param_info_t* info) noexcept {
    if (index >= 2) {
        // Writes into the record yet still answers false, so only a comparison of the record
        // itself can reveal it.
        if (g_fault == Fault::GetInfoPastCountWrites) {
            info->id = 0;
        }
        return g_fault == Fault::GetInfoPastCountAnswersTrue;
    }
    std::memset(info, 0, sizeof *info);
    info->id = index + 10;
    if (g_fault == Fault::DuplicateParamId) {
        // Both parameters now have id 10 instead of 10 and 11.
        info->id = 10;
    }
    std::snprintf(info->name, sizeof info->name, "P%u", index);
    if (g_fault == Fault::UnterminatedName) {
        // Fills the whole array and leaves no NUL, so a checker must bound its search by the
        // array's size.
        std::memset(info->name, 'a', sizeof info->name);
    }
    info->min_value = 0.0;
    info->max_value = g_fault == Fault::NanRange ? std::nan("") : 1.0;
    // The range is 0 to 1: 2.0 lies above it and 0.5 inside.
    info->default_value = g_fault == Fault::DefaultOutsideRange ? 2.0 : 0.5;
    return true;
}

// Answers the same g_value for both ids, so one bad value gives a violation for each of the two
// parameters.
bool p_get_value(const clap_plugin_t*, clap_id id, double* out) noexcept {
    if (id != 10 && id != 11) {
        return false;
    }
    *out = g_value;
    return true;
}

bool p_value_to_text(const clap_plugin_t*, clap_id id, double value, char* out,
                     uint32_t capacity) noexcept {
    if ((id != 10 && id != 11) || capacity == 0) {
        return false;
    }
    if (g_fault == Fault::TextWithoutNul) {
        std::memset(out, 'x', capacity);
        return true;
    }
    if (g_fault == Fault::TextPastCapacity) {
        // Writes one byte more than the capacity given. The caller's buffer must really be larger
        // than it says, or this fault damages the caller's memory.
        std::memset(out, 0, capacity + 1);
        return true;
    }
    std::memset(out, 0, capacity);
    const char* text = value < 0.75 ? "low" : "high";
    // strncpy adds no NUL when the text fills the room; the last byte stays 0 thanks to the memset
    // above.
    std::strncpy(out, text, capacity - 1);
    return true;
}

bool p_text_to_value(const clap_plugin_t*, clap_id, const char* text, double* out) noexcept {
    // Reads "low" as 0.9, whose text is "high": the round trip differs.
    if (g_fault == Fault::TextRoundTripDiffers && std::strcmp(text, "low") == 0) {
        *out = 0.9;
        return true;
    }
    // Without the fault no text can be read back at all, which the checks must accept, as the run
    // with Fault::None shows.
    return false;
}

void p_flush(const clap_plugin_t*, const clap_input_events_t*,
             const clap_output_events_t*) noexcept {}

// Not const like the other tables, because a test sets flush to null for a while.
clap_plugin_params_t g_params = {p_count,         p_get_info,      p_get_value,
                                 p_value_to_text, p_text_to_value, p_flush};

uint32_t a_count(const clap_plugin_t*, bool) noexcept {
    return 2;
}

bool a_get(const clap_plugin_t*, uint32_t index, bool, clap_audio_port_info_t* info) noexcept {
    if (index >= 2) {
        return g_fault == Fault::PortGetPastCountAnswersTrue;
    }
    std::memset(info, 0, sizeof *info);
    info->id = index;
    std::snprintf(info->name, sizeof info->name, "Port %u", index);
    // The fault moves the main flag from port 0 to port 1, so there is still exactly one main port
    // and only its place is wrong.
    const bool main = g_fault == Fault::MainPortNotFirst ? index == 1 : index == 0;
    info->flags = main ? CLAP_AUDIO_PORT_IS_MAIN : 0;
    // The port type stays stereo in both cases, so one channel contradicts it.
    info->channel_count = g_fault == Fault::StereoWithOneChannel ? 1 : 2;
    info->port_type = CLAP_PORT_STEREO;
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}

const clap_plugin_audio_ports_t g_ports = {a_count, a_get};

bool s_save(const clap_plugin_t*, const clap_ostream_t* stream) noexcept {
    ++g_saves;
    // Saves a counter with the fault: each save differs from the last.
    const unsigned char byte =
        g_fault == Fault::StateDiffersAfterLoad ? static_cast<unsigned char>(g_saves) : 1;
    // The answer is true only if the stream took the byte, so a failing stream makes the save
    // fail.
    return stream->write(stream, &byte, 1) == 1;
}

bool s_load(const clap_plugin_t*, const clap_istream_t* stream) noexcept {
    unsigned char byte = 0;
    // The byte is read but not kept. Without the fault each save writes 1, so a save after a load
    // still matches.
    return stream->read(stream, &byte, 1) == 1;
}

const clap_plugin_state_t g_state = {s_save, s_load};

const void* get_extension(const clap_plugin_t*, const char* id) noexcept {
    if (id == nullptr) {
        return nullptr;
    }
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) {
        return &g_params;
    }
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) {
        return &g_ports;
    }
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) {
        return &g_state;
    }
    // The fault: an answer for any id outside the "clap." name space.
    const bool foreign = std::strncmp(id, "clap.", 5) != 0;
    // Ids that start with "clap." get null even with the fault, so g_state is not taken for the
    // table of some other CLAP extension.
    return g_fault == Fault::UnknownExtensionAnswered && foreign ? &g_state : nullptr;
}

bool init(const clap_plugin_t*) noexcept {
    return true;
}
// PLUGIN is a static object, so there is nothing to free and it can be handed out again.
void destroy(const clap_plugin_t*) noexcept {}
bool activate(const clap_plugin_t*, double, uint32_t, uint32_t) noexcept {
    return true;
}
void nothing(const clap_plugin_t*) noexcept {}
bool yes(const clap_plugin_t*) noexcept {
    return true;
}
clap_process_status process(const clap_plugin_t*, const clap_process_t*) noexcept {
    return CLAP_PROCESS_CONTINUE;
}

const char* const FEATURES[] = {"audio-effect", nullptr};
const clap_plugin_descriptor_t DESCRIPTOR = {
    CLAP_VERSION_INIT, "test.faulty", "Faulty", "", "", nullptr, nullptr, "1", nullptr, FEATURES};
// The entries are positional: nothing fills deactivate, stop_processing, reset and on_main_thread,
// and yes fills start_processing.
const clap_plugin_t PLUGIN = {&DESCRIPTOR, nullptr, init,    destroy, activate,      nothing,
                              yes,         nothing, nothing, process, get_extension, nothing};

uint32_t f_count(const clap_plugin_factory_t*) noexcept {
    return 1;
}
const clap_plugin_descriptor_t* f_desc(const clap_plugin_factory_t*, uint32_t i) noexcept {
    return i == 0 ? &DESCRIPTOR : nullptr;
}
const clap_plugin_t* f_create(const clap_plugin_factory_t*, const clap_host_t*,
                              const char* id) noexcept {
    return std::strcmp(id, "test.faulty") == 0 ? &PLUGIN : nullptr;
}
const clap_plugin_factory_t FACTORY = {f_count, f_desc, f_create};

// Pairs a fault with text that must occur in at least one line of the result.
struct FaultCase {
    Fault fault;
    const char* expected; // a part of one violation line
};

TEST(HostPluginChecks, EachFaultIsReportedAndACleanPluginPasses) {
    const FaultCase cases[] = {
        {Fault::GetInfoPastCountAnswersTrue, "get_info(count) answered true"},
        {Fault::GetInfoPastCountWrites, "get_info(count) wrote into the record"},
        {Fault::DefaultOutsideRange, "default 2 outside its range"},
        {Fault::NanRange, "is not finite and ordered"},
        {Fault::DuplicateParamId, "duplicate id"},
        {Fault::UnterminatedName, "name is not terminated"},
        {Fault::TextWithoutNul, "without a terminating NUL"},
        {Fault::TextPastCapacity, "wrote past the buffer"},
        {Fault::TextRoundTripDiffers, "text \"low\" reads back as \"high\""},
        {Fault::StereoWithOneChannel, "port type stereo with 1 channels"},
        {Fault::PortGetPastCountAnswersTrue, "get(count) answered true"},
        {Fault::MainPortNotFirst, "main port not at index 0"},
        {Fault::StateDiffersAfterLoad, "differs from the state loaded"},
        {Fault::UnknownExtensionAnswered, "unknown id is not null"},
    };
    TestHost host;
    {
        // The run without a fault comes first: it shows that the reports in the loop come from the
        // faults. Its block ends the instance before the loop creates others from the same static
        // PLUGIN.
        g_fault = Fault::None;
        PluginInstance clean(&FACTORY, host, "test.faulty");
        ASSERT_TRUE(clean.init());
        EXPECT_EQ(check_all(clean), Violations{});
    }
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.expected);
        // Set before the instance is created, so creation, init and the checks all see the same
        // fault.
        g_fault = c.fault;
        PluginInstance instance(&FACTORY, host, "test.faulty");
        ASSERT_TRUE(instance.init());
        const Violations v = check_all(instance);
        bool found = false;
        for (const std::string& line : v) {
            // One matching line is enough, because a fault may be reported more than once; an
            // unterminated name, for one, affects both parameters.
            found = found || line.find(c.expected) != std::string::npos;
        }
        EXPECT_TRUE(found) << "violations:\n" << ::testing::PrintToString(v);
    }
    g_fault = Fault::None;
}

TEST(HostPluginChecks, ValuesOutsideTheRangeAndNullTableEntriesAreReported) {
    TestHost host;
    PluginInstance instance(&FACTORY, host, "test.faulty");
    g_value = 1.5;
    const Violations v = check_params(instance);
    // Restored before the ASSERT, which would leave the test at once and pass 1.5 on to later
    // tests.
    g_value = 0.5;
    ASSERT_EQ(v.size(), 2u);
    EXPECT_NE(v[0].find("value 1.5 outside its range"), std::string::npos) << v[0];

    g_params.flush = nullptr;
    EXPECT_EQ(check_extension_tables(instance),
              Violations{"extension clap.params has a null function"});
    // One line only: with a null function in the table, check_params reports that and nothing
    // about the parameters.
    EXPECT_EQ(check_params(instance), Violations{"params has a null function"});
    // Reached even if a check above fails, since those are EXPECTs, so later users of g_params
    // find flush in place.
    g_params.flush = p_flush;
}

TEST(HostPluginChecks, DescriptorFaults) {
    EXPECT_EQ(check_descriptor(nullptr), Violations{"descriptor is null"});
    // Works on a copy, so the shared DESCRIPTOR keeps its values. Three fields are spoiled
    // together, and the violations must come in the order listed.
    clap_plugin_descriptor_t d = DESCRIPTOR;
    d.id = "";
    // CLAP counts versions from major 1 on as compatible, so 0.9.0 is rejected.
    d.clap_version = {0, 9, 0};
    d.features = nullptr;
    EXPECT_EQ(check_descriptor(&d),
              (Violations{"descriptor CLAP version is not compatible",
                          "descriptor id is null or empty", "descriptor feature list is null"}));
}

} // namespace
} // namespace veska::host
