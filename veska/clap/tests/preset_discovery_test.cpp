// The provider against plug-in descriptions that Torvellin itself does not have (the legacy
// extension as its own, texts holding NUL bytes), and emit_preset_metadata on its own. The
// end-to-end tests drive the same code through Torvellin.clap and a real host.
#include "veska/clap/preset_discovery.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace veska {
namespace {

using namespace std::string_literals;

// The id and name set here come back in the expected texts below: "com.kestrin.sample" gives the
// provider id "com.kestrin.sample.presets", and "Sample" gives "Sample presets". Only the
// extension varies between tests.
PluginExport make_export(std::string_view extension) {
    PluginExport e;
    e.info.name = "Sample";
    e.info.vendor = "Kestrin";
    e.info.id = "com.kestrin.sample";
    e.info.preset_folder = "kestrin/sample";
    e.info.preset_extension = extension;
    e.wrapper_type_name = "sample::Wrapper";
    return e;
}

// Records what init declares. Without a user folder on disk (XDG_DATA_HOME points nowhere) and
// without a remembered library path, no location is declared.
struct Indexer {
    // The callbacks are captureless lambdas, because the C record holds plain function pointers.
    // They find their object through indexer_data, which stores this object's address, so an
    // Indexer must stay where it was built: a copy would still record into the original.
    Indexer() {
        record.indexer_data = this;
        record.declare_filetype = [](const clap_preset_discovery_indexer_t* i,
                                     const clap_preset_discovery_filetype_t* t) {
            // The three texts are copied into strings, so the checks can read them after init has
            // returned, whatever the provider does with its own buffers.
            static_cast<Indexer*>(i->indexer_data)
                ->types.push_back({t->name, t->description, t->file_extension});
            return true;
        };
        record.declare_location = [](const clap_preset_discovery_indexer_t*,
                                     const clap_preset_discovery_location_t*) { return true; };
    }
    struct Type {
        std::string name, description, extension;
    };
    clap_preset_discovery_indexer_t record{};
    std::vector<Type> types;
};

// Records every receiver call as one line of text.
struct Receiver {
    Receiver() {
        record.receiver_data = this;
        record.begin_preset = [](const clap_preset_discovery_metadata_receiver_t* r,
                                 const char* name, const char* key) {
            // The call is recorded before the answer is given, so a declined preset still leaves
            // its begin line. An empty key shows as a line ending in "|", for example "begin
            // Warm|".
            Receiver* self = of(r);
            self->calls.push_back("begin "s + name + "|" + key);
            return self->begin_answer;
        };
        record.add_plugin_id = [](const clap_preset_discovery_metadata_receiver_t* r,
                                  const clap_universal_plugin_id_t* id) {
            of(r)->calls.push_back("id "s + id->abi + "|" + id->id);
        };
        record.add_creator = [](const clap_preset_discovery_metadata_receiver_t* r, const char* c) {
            of(r)->calls.push_back("creator "s + c);
        };
        record.set_description = [](const clap_preset_discovery_metadata_receiver_t* r,
                                    const char* d) { of(r)->calls.push_back("description "s + d); };
    }
    static Receiver* of(const clap_preset_discovery_metadata_receiver_t* r) {
        return static_cast<Receiver*>(r->receiver_data);
    }
    // Value-initialised, so callbacks the constructor does not set stay null. Code that called one
    // of them unchecked would crash here instead of leaving a line in calls.
    clap_preset_discovery_metadata_receiver_t record{};
    // Read at the time of the call, so a test can change it after construction.
    bool begin_answer = true;
    std::vector<std::string> calls;
};

// Tags, category and the default flag are filled in although no expected call list mentions them:
// this is what lets the tests show that they are not reported.
Preset make_preset() {
    Preset p;
    p.uuid = "u-1";
    p.name = "Warm";
    p.author = "Ana";
    p.comment = "Soft";
    p.tags = {"a", "b"};
    p.category = "Bass";
    p.is_default = true;
    return p;
}

class PresetDiscovery : public testing::Test {
protected:
    // The last argument makes setenv replace a value inherited from the environment, so the result
    // does not depend on the machine's own data folder.
    void SetUp() override { ::setenv("XDG_DATA_HOME", "/nonexistent/veska-test-xdg", 1); }
    void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }
};

TEST_F(PresetDiscovery, DescriptorTextsComeFromThePluginInfo) {
    const PluginExport e = make_export("samplepreset");
    const PresetProviderDescriptor d(e.info);
    EXPECT_STREQ(d.record()->id, "com.kestrin.sample.presets");
    EXPECT_STREQ(d.record()->name, "Sample presets");
    EXPECT_STREQ(d.record()->vendor, "Kestrin");
    EXPECT_EQ(d.record()->clap_version.revision, 2u);

    PluginExport with_nul = e;
    // The s suffix keeps the full length of eight characters. Built from a plain char pointer, the
    // string would end at "Kes" and hold no NUL to test.
    const std::string vendor = "Kes\0trin"s;
    with_nul.info.vendor = vendor;
    const PresetProviderDescriptor n(with_nul.info);
    EXPECT_STREQ(n.record()->vendor, "") << "a text with a NUL becomes empty";
    EXPECT_STREQ(n.record()->name, "Sample presets");
}

TEST_F(PresetDiscovery, TheLegacyExtensionAsTheSettingDeclaresOneFileType) {
    const struct {
        std::string_view setting;
        // The comparison with the legacy extension is case-sensitive: "veskapreset" equals it and
        // is declared once, while "VeskaPreset" counts as different and gives two types, just as
        // "samplepreset" does.
        std::size_t types;
    } cases[] = {{"veskapreset", 1}, {"VeskaPreset", 2}, {"samplepreset", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        const PluginExport e = make_export(c.setting);
        const PresetProviderDescriptor d(e.info);
        Indexer indexer;
        const clap_preset_discovery_provider_t* p =
            create_preset_provider(e, d, &indexer.record, d.record()->id);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->init(p));
        // Must stop the test on a mismatch, since the next lines index types[0]. That entry is the
        // plug-in's own extension in each case, with the spelling of the setting kept.
        ASSERT_EQ(indexer.types.size(), c.types);
        EXPECT_EQ(indexer.types[0].name, "Kestrin preset");
        EXPECT_EQ(indexer.types[0].description,
                  "Kestrin plugin preset (." + std::string(c.setting) + ")");
        EXPECT_EQ(indexer.types[0].extension, c.setting);
        p->destroy(p);
    }
}

TEST_F(PresetDiscovery, CreateWantsTheExactIdAndAnIndexer) {
    const PluginExport e = make_export("samplepreset");
    const PresetProviderDescriptor d(e.info);
    Indexer indexer;
    EXPECT_EQ(create_preset_provider(e, d, nullptr, "com.kestrin.sample.presets"), nullptr);
    EXPECT_EQ(create_preset_provider(e, d, &indexer.record, nullptr), nullptr);
    // The id has to match byte for byte: neither another letter case nor a trailing newline is
    // accepted.
    EXPECT_EQ(create_preset_provider(e, d, &indexer.record, "com.kestrin.Sample.presets"), nullptr);
    EXPECT_EQ(create_preset_provider(e, d, &indexer.record, "com.kestrin.sample.presets\n"),
              nullptr);
    const clap_preset_discovery_provider_t* p =
        create_preset_provider(e, d, &indexer.record, "com.kestrin.sample.presets");
    ASSERT_NE(p, nullptr);
    // Pointer equality, not equal text: the provider hands out the descriptor's own record, so the
    // descriptor has to outlive the provider. Here it is also destroyed without init having been
    // called.
    EXPECT_EQ(p->desc, d.record());
    p->destroy(p);
}

TEST(EmitPresetMetadata, ReportsNameKeyIdCreatorAndDescriptionOnly) {
    Receiver r;
    EXPECT_EQ(emit_preset_metadata(r.record, make_preset(), "com.kestrin.sample"),
              EmitAnswer::Next);
    // Comparing whole vectors fixes the order as well as the content: begin comes first, and an
    // extra or repeated call would fail the test.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"begin Warm|u-1", "id clap|com.kestrin.sample",
                                                 "creator Ana", "description Soft"}));
}

// A text with a NUL is dropped whole, never cut at the NUL. Only the name is essential: without a
// usable one the receiver is not called at all, yet the answer is still Next, so one bad preset
// does not end the run.
TEST(EmitPresetMetadata, TextsThatCannotCrossTheAbiWhole) {
    const struct {
        const char* what;
        Preset preset;
        std::vector<std::string> calls;
    } cases[] = {
        {"name with NUL: skipped",
         [] {
             Preset p = make_preset();
             p.name = "Wa\0rm"s;
             return p;
         }(),
         {}},
        {"uuid with NUL: empty key",
         [] {
             Preset p = make_preset();
             // The dash after \0 matters: an octal escape takes up to three digits, so "u\01"
             // would hold one character of value 1 and no NUL. A key cut at the NUL would show as
             // "begin Warm|u", not "begin Warm|".
             p.uuid = "u\0-1"s;
             // Author and comment are removed so that this case differs from the full preset only
             // through its key and the two absent lines.
             p.author.reset();
             p.comment.reset();
             return p;
         }(),
         {"begin Warm|", "id clap|com.kestrin.sample"}},
        {"author and comment with NUL: left out",
         [] {
             Preset p = make_preset();
             p.author = "A\0na"s;
             p.comment = "S\0oft"s;
             return p;
         }(),
         {"begin Warm|u-1", "id clap|com.kestrin.sample"}},
        {"no uuid, author or comment",
         [] {
             Preset p;
             p.name = "Bare";
             return p;
         }(),
         {"begin Bare|", "id clap|com.kestrin.sample"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Receiver r;
        EXPECT_EQ(emit_preset_metadata(r.record, c.preset, "com.kestrin.sample"), EmitAnswer::Next);
        EXPECT_EQ(r.calls, c.calls);
    }
}

// Three outcomes: a false answer from begin_preset gives Stop with nothing sent after it, a
// missing begin_preset gives Fail before the other callbacks are used, and missing later callbacks
// are passed over while the remaining ones still run.
TEST(EmitPresetMetadata, DeclinedMissingAndPartialReceivers) {
    Receiver declining;
    declining.begin_answer = false;
    EXPECT_EQ(emit_preset_metadata(declining.record, make_preset(), "id"), EmitAnswer::Stop);
    EXPECT_EQ(declining.calls, std::vector<std::string>{"begin Warm|u-1"});

    Receiver no_begin;
    no_begin.record.begin_preset = nullptr;
    EXPECT_EQ(emit_preset_metadata(no_begin.record, make_preset(), "id"), EmitAnswer::Fail);
    EXPECT_TRUE(no_begin.calls.empty());

    Receiver partial;
    partial.record.add_plugin_id = nullptr;
    partial.record.add_creator = nullptr;
    EXPECT_EQ(emit_preset_metadata(partial.record, make_preset(), "id"), EmitAnswer::Next);
    EXPECT_EQ(partial.calls, (std::vector<std::string>{"begin Warm|u-1", "description Soft"}));
}

} // namespace
} // namespace veska
