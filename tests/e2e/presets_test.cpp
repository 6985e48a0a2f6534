// Preset discovery and preset loading, driven through our host: the preset-discovery factory and
// its provider seen by a CLAP indexer and metadata receiver, and the preset-load extension.
//
// Every test works on a copy of Torvellin.clap in a fresh temporary folder, so the factory folder
// ("Torvellin.presets" beside the library) is one the test builds; the user folder lies under a
// temporary XDG_DATA_HOME.

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "e2e_support.hpp"
#include "preset_fixture.hpp"
#include "veska/core/fnv1a.hpp"
#include "veska_host/preset_indexer.hpp"
#include "veska_host/stderr_capture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace veska::host;
using veska::test::Bytes;
using veska::test::preset_file;
using veska::test::ScopedEnv;
using veska::test::TempDir;
using veska::test::write_file;
using Values = std::vector<std::pair<std::uint32_t, double>>;

// The hash of the plug-in id marks whose state an envelope holds. The helpers below use it as the
// default, and the foreign preset in build_tree differs from a good one only in this value.
const std::uint64_t TORVELLIN_IDENTITY = veska::fnv1a64(e2e::TORVELLIN_ID);
constexpr const char* PROVIDER_ID = "com.kestrin.torvellin.presets";
// Compared as a whole with what a load writes to stderr, so the closing newline is part of the
// expectation.
const std::string CORRUPT_LINE = "veska: state blob is a corrupt veska envelope - load failed\n";

// Fills in this plug-in's identity and version 1, so a test that wants a foreign or a too new
// envelope overrides just that one argument.
Bytes envelope(const Values& values, std::uint64_t identity = TORVELLIN_IDENTITY,
               std::uint32_t version = 1) {
    return veska::test::envelope(values, identity, version);
}

// ---- fixture ----

// Three parameters whose values the presets set, looked up by name in the plug-in's list.
struct ParamIds {
    // Zero is only a placeholder. The fixture's constructor replaces all three ids before a test
    // body runs.
    std::uint32_t threshold = 0;
    std::uint32_t ratio = 0;
    std::uint32_t input_gain = 0;
};

// GoogleTest builds a new fixture object for each test, so the folder tree, the library copy, the
// environment override and the host records start afresh each time. Neither preset folder exists
// at first. A test that needs them calls build_tree or creates them itself, and does so before the
// provider's init, which declares only folders it finds.
class TorvellinPresets : public testing::Test {
protected:
    // The lib folder has to exist first, because copy_file does not create missing parents. Both
    // calls throw on failure, so a missing build of the plug-in stops the test here and not at a
    // later expectation.
    TorvellinPresets() {
        fs::create_directories(lib_dir());
        fs::copy_file(e2e::TORVELLIN, library_path());
        ids_ = find_ids();
    }

    fs::path lib_dir() const { return tmp_.path() / "lib"; }
    fs::path library_path() const { return lib_dir() / "Torvellin.clap"; }
    // Shares the stem of the copied library, since the plug-in looks for its factory presets next
    // to the file it was loaded from. Renaming the copy in library_path means renaming this folder
    // too.
    fs::path factory_dir() const { return lib_dir() / "Torvellin.presets"; }
    fs::path xdg_home() const { return tmp_.path() / "xdg"; }
    fs::path user_dir() const { return xdg_home() / "kestrin" / "torvellin"; }

    // Opens the copied library; its entry remembers the copy's path.
    PluginLibrary& library() {
        // Opened on first use and then kept, so the providers and instances of one test share a
        // single load. That lets a test change folders or environment between two inits and see
        // that nothing was remembered from the first.
        if (!library_) {
            library_ = std::make_unique<PluginLibrary>(library_path().string());
        }
        return *library_;
    }

    // The caller owns the instance, which uses both library_ and host_. Held in a local of the
    // test body, it is destroyed before the fixture's members, as it must be.
    std::unique_ptr<PluginInstance> instance() {
        return PluginInstance::create_initialized(library(), host_, e2e::TORVELLIN_ID);
    }

    // The ids are taken from the original library, which leaves the process again at once.
    static ParamIds find_ids() {
        // The instance is declared after the library and the host, so it is destroyed first and
        // never outlives the code it runs.
        PluginLibrary lib(e2e::TORVELLIN);
        TestHost host;
        auto p = PluginInstance::create_initialized(lib, host, e2e::TORVELLIN_ID);
        std::map<std::string, std::uint32_t> by_name;
        for (const auto& info : p->param_infos()) {
            by_name[info.name] = info.id;
        }
        // at() throws when a name is not in the list, so a renamed parameter fails the setup and
        // does not leave id 0 in the presets.
        return {by_name.at("Threshold L"), by_name.at("Ratio L"), by_name.at("Input Gain L")};
    }

    // The arguments follow the order threshold, ratio, input gain. For example, values(-12.5, 0.5,
    // 3.0) gives three pairs of id and value, ready for envelope().
    Values values(double threshold, double ratio, double gain) const {
        return {{ids_.threshold, threshold}, {ids_.ratio, ratio}, {ids_.input_gain, gain}};
    }

    // The header is text of key=value lines, each closed by a newline, and a line left out stands
    // for metadata the preset does not have. Passing another identity changes only the hash and
    // leaves the file well formed in every other way.
    void write_preset(const fs::path& path, const std::string& header, const Values& v,
                      std::uint64_t identity = TORVELLIN_IDENTITY) const {
        write_file(path, preset_file(header, envelope(v, identity)));
    }

    // The fixture tree: good presets in nested folders, a foreign preset, a truncated one, a
    // preset under another extension, a legacy extension in capitals; a small user folder.
    void build_tree() const {
        // The names are picked to tell byte order from alphabetical order: 'A' is 0x41, 'D' 0x44,
        // 'b' 0x62 and 'c' 0x63. Sorting without regard to case would put "c-kick" before "Deep",
        // and the scan order test would notice.
        write_preset(factory_dir() / "A Bright.kestrinpreset",
                     "uuid=f-bright\nname=Bright\nauthor=Kestrin\ncomment=Open and airy\n"
                     "tags=bright,air\n",
                     values(-12.5, 0.5, 3.0));
        // Has neither a uuid nor a comment line, for the checks on an empty load key and an absent
        // description.
        write_preset(factory_dir() / "Drums" / "c-kick.kestrinpreset", "name=Kick\nauthor=Ana\n",
                     values(-20.0, 0.25, -2.0));
        // The extension in capitals has to match all the same, and the missing author line must
        // give an empty list of creators.
        write_preset(factory_dir() / "Drums" / "Deep" / "d.VESKAPRESET",
                     "uuid=f-deep\nname=Deep One\ncomment=Low end\n", values(-40.0, 1.0, 1.5));
        write_preset(factory_dir() / "b-other.kestrinpreset", "uuid=f-other\nname=Other Plugin\n",
                     values(-6.0, 0.1, 0.0), veska::fnv1a64("com.kestrin.someone-else"));
        Bytes truncated = preset_file("uuid=f-cut\nname=Cut\n", envelope(values(-1, 0.1, 0)));
        // The bytes are cut from the finished file, not from the envelope before framing, so the
        // frame itself is incomplete. Loading such a file prints nothing, unlike the corrupt
        // envelope in the bad preset test.
        truncated.resize(truncated.size() - 30);
        write_file(factory_dir() / "e-truncated.kestrinpreset", truncated);
        // The content is a good preset, so the extension alone keeps it out of a folder scan.
        // Handed over as a single file, it is read.
        write_preset(factory_dir() / "notes.txt", "uuid=f-txt\nname=Text\n",
                     values(-3.0, 0.3, 0.0));

        write_preset(user_dir() / "Mine.kestrinpreset", "uuid=u-mine\nname=Mine\nauthor=Me\n",
                     values(-8.0, 0.6, 4.0));
        write_preset(user_dir() / "sub" / "zz.veskapreset", "uuid=u-zz\nname=Zed\n",
                     values(-9.0, 0.7, -4.0));
    }

    static std::vector<std::string> names_of(const MetadataReceiver& r) {
        std::vector<std::string> out;
        for (const auto& p : r.presets()) {
            // A preset begun with a null name still takes its place in the list, so the count and
            // the order stay comparable.
            out.push_back(p.name.value_or("<null>"));
        }
        return out;
    }

    // Must stay the first member: the initializer of xdg_ calls xdg_home(), which reads tmp_.
    // Being first also makes it the last to be destroyed, after the library loaded from this
    // folder has been let go.
    TempDir tmp_;
    ScopedEnv xdg_{"XDG_DATA_HOME", xdg_home().string()};
    ParamIds ids_;
    TestHost host_;
    // Declared last so that it is destroyed first, while the host and the temporary folder still
    // exist.
    std::unique_ptr<PluginLibrary> library_;
};

// ---- factory and provider descriptor ----

TEST_F(TorvellinPresets, FactoryOffersOneProviderUnderBothIds) {
    const void* current = library().factory(CLAP_PRESET_DISCOVERY_FACTORY_ID);
    ASSERT_NE(current, nullptr);
    // The same pointer under both ids means one table serves hosts that ask by the older id, so
    // the checks below cover both.
    EXPECT_EQ(library().factory(CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT), current);

    const auto* f = static_cast<const clap_preset_discovery_factory_t*>(current);
    EXPECT_EQ(f->count(f), 1u);
    const clap_preset_discovery_provider_descriptor_t* d = f->get_descriptor(f, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->clap_version.major, 1u);
    EXPECT_EQ(d->clap_version.minor, 2u);
    EXPECT_EQ(d->clap_version.revision, 2u);
    EXPECT_STREQ(d->id, PROVIDER_ID);
    EXPECT_STREQ(d->name, "Torvellin presets");
    EXPECT_STREQ(d->vendor, "Kestrin");
    // Comparing addresses, not text, shows that repeated calls hand out the same descriptor. The
    // provider's desc is compared with it in the same way further down.
    EXPECT_EQ(f->get_descriptor(f, 0), d) << "built once";
    // Index 1 is one past the end for a count of 1, and must give null.
    EXPECT_EQ(f->get_descriptor(f, 1), nullptr);

    PresetIndexer indexer;
    // The id is a good one here, so the null indexer alone causes the refusal. The next line swaps
    // the roles.
    EXPECT_EQ(f->create(f, nullptr, PROVIDER_ID), nullptr);
    EXPECT_EQ(f->create(f, indexer.indexer(), nullptr), nullptr);
    // Near misses show that the whole id has to match exactly: other case, a trailing space, one
    // letter short, the plug-in's own id, and nothing at all.
    for (const char* bad : {"COM.KESTRIN.TORVELLIN.PRESETS", "com.kestrin.torvellin.presets ",
                            "com.kestrin.torvellin.preset", "com.kestrin.torvellin", ""}) {
        EXPECT_EQ(f->create(f, indexer.indexer(), bad), nullptr) << '"' << bad << '"';
    }
    // Made through the raw factory and not through PresetProvider, so the test itself has to call
    // destroy at the end.
    const clap_preset_discovery_provider_t* p = f->create(f, indexer.indexer(), PROVIDER_ID);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->desc, d);
    EXPECT_EQ(p->get_extension(p, "clap.preset-discovery-provider"), nullptr);
    p->destroy(p);
}

// ---- init: file types and locations ----

TEST_F(TorvellinPresets, InitDeclaresBothFileTypesAndBothFolders) {
    // The tree has to be there before init, because a folder that does not exist is not declared.
    build_tree();
    PresetIndexer indexer;
    PresetProvider provider(library(), indexer, PROVIDER_ID);
    ASSERT_TRUE(provider.init());

    // ASSERT and not EXPECT, since the lines below index the list and must not run on a shorter
    // one.
    ASSERT_EQ(indexer.filetypes().size(), 2u);
    EXPECT_EQ(indexer.filetypes()[0].name, "Kestrin preset");
    EXPECT_EQ(indexer.filetypes()[0].description, "Kestrin plugin preset (.kestrinpreset)");
    EXPECT_EQ(indexer.filetypes()[0].file_extension, "kestrinpreset");
    EXPECT_EQ(indexer.filetypes()[1].name, "Legacy preset");
    EXPECT_EQ(indexer.filetypes()[1].description, "Legacy veska plugin preset (.veskapreset)");
    EXPECT_EQ(indexer.filetypes()[1].file_extension, "veskapreset");

    ASSERT_EQ(indexer.locations().size(), 2u);
    // The order is fixed, factory folder first and user folder second, so the two can be told
    // apart by index.
    const DeclaredLocation& factory = indexer.locations()[0];
    EXPECT_EQ(factory.flags, std::uint32_t{CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT});
    EXPECT_EQ(factory.name, "Factory");
    EXPECT_EQ(factory.kind, std::uint32_t{CLAP_PRESET_DISCOVERY_LOCATION_FILE});
    EXPECT_EQ(factory.location, factory_dir().string());
    const DeclaredLocation& user = indexer.locations()[1];
    EXPECT_EQ(user.flags, std::uint32_t{CLAP_PRESET_DISCOVERY_IS_USER_CONTENT});
    EXPECT_EQ(user.name, "User");
    EXPECT_EQ(user.kind, std::uint32_t{CLAP_PRESET_DISCOVERY_LOCATION_FILE});
    EXPECT_EQ(user.location, user_dir().string());
    EXPECT_TRUE(indexer.soundpacks().empty());
}

TEST_F(TorvellinPresets, OnlyExistingFoldersAreDeclared) {
    // Neither folder exists yet.
    {
        PresetIndexer indexer;
        PresetProvider provider(library(), indexer, PROVIDER_ID);
        ASSERT_TRUE(provider.init());
        EXPECT_TRUE(indexer.locations().empty());
        // The file types do not depend on any folder, so they are declared even with nothing to
        // scan.
        EXPECT_EQ(indexer.filetypes().size(), 2u);
    }
    // The folders are looked up afresh on every init.
    fs::create_directories(factory_dir());
    {
        // A new indexer starts with empty records, while the library stays the same one as before.
        // A folder list kept from the first init would show up here as a missing "Factory".
        PresetIndexer indexer;
        PresetProvider provider(library(), indexer, PROVIDER_ID);
        ASSERT_TRUE(provider.init());
        ASSERT_EQ(indexer.locations().size(), 1u);
        EXPECT_EQ(indexer.locations()[0].name, "Factory");
    }
    // This form of remove takes only an empty folder, which holds because nothing was written into
    // it.
    fs::remove(factory_dir());
    fs::create_directories(user_dir());
    {
        PresetIndexer indexer;
        PresetProvider provider(library(), indexer, PROVIDER_ID);
        ASSERT_TRUE(provider.init());
        ASSERT_EQ(indexer.locations().size(), 1u);
        EXPECT_EQ(indexer.locations()[0].name, "User");
    }
}

TEST_F(TorvellinPresets, UserFolderFollowsTheXdgRules) {
    const fs::path home = tmp_.path() / "home";
    const fs::path under_home = home / ".local" / "share" / "kestrin" / "torvellin";
    // Both candidate folders exist for every case, so the location that comes back tells which
    // base was chosen, not merely which folder was there.
    fs::create_directories(user_dir());
    fs::create_directories(under_home);
    const struct {
        const char* what;
        std::optional<std::string> xdg;
        std::optional<std::string> expected;
    } cases[] = {
        {"XDG_DATA_HOME set", xdg_home().string(), user_dir().string()},
        {"XDG_DATA_HOME unset", std::nullopt, under_home.string()},
        // An empty or relative XDG_DATA_HOME counts as unset, so HOME is used.
        {"XDG_DATA_HOME empty", std::string(), under_home.string()},
        {"XDG_DATA_HOME relative", std::string("relative/xdg"), under_home.string()},
    };
    // Set before the loop so that the cases falling back to HOME end in the temporary tree and not
    // in the home folder of whoever runs the tests.
    ScopedEnv home_env("HOME", home.string());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Applies to one case only and lies over the fixture's own setting of the same variable.
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        PresetIndexer indexer;
        PresetProvider provider(library(), indexer, PROVIDER_ID);
        ASSERT_TRUE(provider.init());
        // The factory folder is never created in this test, so the single location can only be the
        // user folder.
        ASSERT_EQ(indexer.locations().size(), 1u);
        EXPECT_EQ(indexer.locations()[0].location, c.expected);
    }
    // Both user folders from above are still on disk. The empty list therefore comes from having
    // no base to build a path on, not from a missing folder.
    ScopedEnv no_xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv no_home("HOME", std::nullopt);
    PresetIndexer indexer;
    PresetProvider provider(library(), indexer, PROVIDER_ID);
    ASSERT_TRUE(provider.init());
    EXPECT_TRUE(indexer.locations().empty()) << "no base, no user folder";
}

TEST_F(TorvellinPresets, InitFollowsTheIndexersAnswersAndGaps) {
    build_tree();
    {
        // A refused file type makes init fail before any location.
        PresetIndexer indexer;
        // The indexer notes what it is offered and then answers false. One recorded file type, not
        // two, shows that init stops at the first refusal.
        indexer.set_declare_answer(false);
        PresetProvider provider(library(), indexer, PROVIDER_ID);
        EXPECT_FALSE(provider.init());
        EXPECT_EQ(indexer.filetypes().size(), 1u);
        EXPECT_TRUE(indexer.locations().empty());
    }
    {
        // Without declare_filetype the folders are still declared.
        PresetIndexer indexer;
        // The callback is taken out of the indexer's table before init runs. A missing callback is
        // skipped, which is a different outcome from one that answers false.
        indexer.record().declare_filetype = nullptr;
        PresetProvider provider(library(), indexer, PROVIDER_ID);
        EXPECT_TRUE(provider.init());
        EXPECT_EQ(indexer.locations().size(), 2u);
    }
    {
        // An indexer that cannot take locations is of no use.
        PresetIndexer indexer;
        indexer.record().declare_location = nullptr;
        PresetProvider provider(library(), indexer, PROVIDER_ID);
        EXPECT_FALSE(provider.init());
        // The file types come before the locations, so both are already recorded when init fails.
        EXPECT_EQ(indexer.filetypes().size(), 2u);
    }
}

// ---- get_metadata ----

TEST_F(TorvellinPresets, FactoryFolderReportsItsPresetsInScanOrder) {
    build_tree();
    PresetIndexer indexer;
    PresetProvider provider(library(), indexer, PROVIDER_ID);
    ASSERT_TRUE(provider.init());
    // Kept in a named string because c_str() is handed across the C interface and must stay valid
    // for the whole call.
    const std::string factory = factory_dir().string();
    MetadataReceiver r;
    ASSERT_TRUE(provider.get_metadata(CLAP_PRESET_DISCOVERY_LOCATION_FILE, factory.c_str(), r));

    // Sorted by name bytes, folders walked where they sort ("Drums" before "b-other"), "Deep"
    // before "c-kick"; the foreign, truncated and .txt files give nothing.
    ASSERT_EQ(names_of(r), (std::vector<std::string>{"Bright", "Deep One", "Kick"}));
    const auto& bright = r.presets()[0];
    EXPECT_EQ(bright.load_key, "f-bright");
    ASSERT_EQ(bright.plugin_ids.size(), 1u);
    EXPECT_EQ(bright.plugin_ids[0].abi, "clap");
    EXPECT_EQ(bright.plugin_ids[0].id, e2e::TORVELLIN_ID);
    EXPECT_EQ(bright.creators, std::vector<std::string>{"Kestrin"});
    EXPECT_EQ(bright.description, "Open and airy");

    const auto& deep = r.presets()[1];
    EXPECT_EQ(deep.load_key, "f-deep");
    EXPECT_TRUE(deep.creators.empty());
    EXPECT_EQ(deep.description, "Low end");

    const auto& kick = r.presets()[2];
    EXPECT_EQ(kick.load_key, "") << "no uuid line: an empty load key";
    EXPECT_EQ(kick.creators, std::vector<std::string>{"Ana"});
    // Without a comment line no description is sent at all, which the receiver keeps apart from an
    // empty one.
    EXPECT_EQ(kick.description, std::nullopt);

    for (const auto& p : r.presets()) {
        SCOPED_TRACE(p.name.value_or(""));
        ASSERT_EQ(p.plugin_ids.size(), 1u);
        EXPECT_EQ(p.plugin_ids[0].id, e2e::TORVELLIN_ID);
        // Tags, category and flags stay with the plug-in.
        EXPECT_EQ(p.flags, std::nullopt);
        EXPECT_EQ(p.timestamps, std::nullopt);
        // "Bright" does carry a tags line in its header, so this shows that the tags are held back
        // and not just absent.
        EXPECT_TRUE(p.features.empty());
        EXPECT_TRUE(p.extra_info.empty());
        EXPECT_EQ(p.soundpack_id, std::nullopt);
    }
    EXPECT_EQ(r.orphan_calls(), 0u);
    EXPECT_TRUE(r.errors().empty());
}

TEST_F(TorvellinPresets, UserFolderAndSingleFilesAreReported) {
    build_tree();
    PresetIndexer indexer;
    PresetProvider provider(library(), indexer, PROVIDER_ID);
    ASSERT_TRUE(provider.init());

    MetadataReceiver r;
    const std::string user = user_dir().string();
    ASSERT_TRUE(provider.get_metadata(CLAP_PRESET_DISCOVERY_LOCATION_FILE, user.c_str(), r));
    ASSERT_EQ(names_of(r), (std::vector<std::string>{"Mine", "Zed"}));
    EXPECT_EQ(r.presets()[0].load_key, "u-mine");
    EXPECT_EQ(r.presets()[0].creators, std::vector<std::string>{"Me"});
    EXPECT_EQ(r.presets()[1].load_key, "u-zz");

    // A single file whose content is refused, or which does not exist, still gives true with no
    // preset. The answer says the location was dealt with, not that something was found.
    const struct {
        const char* what;
        fs::path file;
        std::vector<std::string> names;
    } cases[] = {
        {"good file", factory_dir() / "Drums" / "Deep" / "d.VESKAPRESET", {"Deep One"}},
        {"foreign identity", factory_dir() / "b-other.kestrinpreset", {}},
        {"truncated", factory_dir() / "e-truncated.kestrinpreset", {}},
        // A single file is taken whatever its extension, like the host hands it.
        {"other extension", factory_dir() / "notes.txt", {"Text"}},
        {"missing file", factory_dir() / "nothing.kestrinpreset", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh receiver for each case, since presets add up in one that is used again.
        MetadataReceiver one;
        const std::string path = c.file.string();
        EXPECT_TRUE(provider.get_metadata(CLAP_PRESET_DISCOVERY_LOCATION_FILE, path.c_str(), one));
        EXPECT_EQ(names_of(one), c.names);
    }
}

TEST_F(TorvellinPresets, GetMetadataRefusesWhatItCannotRead) {
    build_tree();
    PresetIndexer indexer;
    PresetProvider provider(library(), indexer, PROVIDER_ID);
    ASSERT_TRUE(provider.init());
    const std::string factory = factory_dir().string();
    MetadataReceiver r;
    // The path is a good one, so only the location kind can be the reason for the refusal.
    EXPECT_FALSE(provider.get_metadata(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, factory.c_str(), r));
    EXPECT_FALSE(provider.get_metadata(CLAP_PRESET_DISCOVERY_LOCATION_FILE, nullptr, r));
    // The bytes 0xFF and 0xFE never occur in valid UTF-8, so the text is refused as a path.
    EXPECT_FALSE(provider.get_metadata(CLAP_PRESET_DISCOVERY_LOCATION_FILE, "/tmp/\xff\xfe", r));
    // Goes through the raw table because the wrapper is always given a receiver object and has no
    // way to pass null.
    EXPECT_FALSE(provider.provider()->get_metadata(
        provider.provider(), CLAP_PRESET_DISCOVERY_LOCATION_FILE, factory.c_str(), nullptr));
    // The same receiver went through the refused calls above, so one look at the end shows that
    // none of them reported a preset.
    EXPECT_TRUE(r.presets().empty());

    // A receiver that cannot take presets fails the call.
    MetadataReceiver no_begin;
    no_begin.record().begin_preset = nullptr;
    EXPECT_FALSE(
        provider.get_metadata(CLAP_PRESET_DISCOVERY_LOCATION_FILE, factory.c_str(), no_begin));
    EXPECT_EQ(no_begin.orphan_calls(), 0u);

    // A folder without presets is fine.
    fs::create_directories(tmp_.path() / "empty");
    const std::string empty = (tmp_.path() / "empty").string();
    EXPECT_TRUE(provider.get_metadata(CLAP_PRESET_DISCOVERY_LOCATION_FILE, empty.c_str(), r));
    EXPECT_TRUE(r.presets().empty());
}

TEST_F(TorvellinPresets, AReceiverThatDeclinesAPresetGetsNoFurtherCalls) {
    build_tree();
    PresetIndexer indexer;
    PresetProvider provider(library(), indexer, PROVIDER_ID);
    ASSERT_TRUE(provider.init());
    const std::string factory = factory_dir().string();
    MetadataReceiver r;
    // Every begin_preset is recorded and then answered with false. That stops the walk but is no
    // error, so get_metadata still returns true. Of the three presets the folder would give, only
    // "Bright" is ever offered.
    r.set_begin_answer(false);
    EXPECT_TRUE(provider.get_metadata(CLAP_PRESET_DISCOVERY_LOCATION_FILE, factory.c_str(), r));
    // The one begin_preset that answered false, and nothing after it: no metadata for that
    // preset and no further preset.
    ASSERT_EQ(names_of(r), std::vector<std::string>{"Bright"});
    EXPECT_TRUE(r.presets()[0].plugin_ids.empty());
    EXPECT_TRUE(r.presets()[0].creators.empty());
    EXPECT_EQ(r.presets()[0].description, std::nullopt);
    EXPECT_EQ(r.orphan_calls(), 0u);

    // The single file route has to respect the same answer as the folder walk.
    MetadataReceiver single;
    single.set_begin_answer(false);
    const std::string file = (factory_dir() / "A Bright.kestrinpreset").string();
    EXPECT_TRUE(provider.get_metadata(CLAP_PRESET_DISCOVERY_LOCATION_FILE, file.c_str(), single));
    ASSERT_EQ(single.presets().size(), 1u);
    EXPECT_TRUE(single.presets()[0].plugin_ids.empty());
}

// ---- preset load ----

TEST_F(TorvellinPresets, PluginOffersPresetLoadUnderBothIds) {
    auto p = instance();
    const void* current = p->extension(CLAP_EXT_PRESET_LOAD);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(p->extension(CLAP_EXT_PRESET_LOAD_COMPAT), current);
}

TEST_F(TorvellinPresets, LoadingAPresetSetsItsValuesAndTellsTheHost) {
    build_tree();
    auto p = instance();
    // Clears whatever the host recorded while the instance was created, so the counts below belong
    // to this load alone.
    host_.reset_records();
    const std::string file = (factory_dir() / "A Bright.kestrinpreset").string();
    ASSERT_TRUE(p->load_preset(CLAP_PRESET_DISCOVERY_LOCATION_FILE, file.c_str(), "f-bright"));

    // Exact comparison is right here: the values are stored and read back as doubles, with no
    // rounding on the way.
    EXPECT_EQ(p->param_value(ids_.threshold), -12.5);
    EXPECT_EQ(p->param_value(ids_.ratio), 0.5);
    EXPECT_EQ(p->param_value(ids_.input_gain), 3.0);

    const HostCallCounts counts = host_.counts();
    EXPECT_EQ(counts.params_rescan, 1u);
    // Only the values flag is raised. A preset changes no names, ranges or parameter list, so the
    // host need not read those again.
    EXPECT_EQ(host_.rescan_flags(), std::vector<std::uint32_t>{CLAP_PARAM_RESCAN_VALUES});
    EXPECT_EQ(counts.preset_load_loaded, 1u);
    EXPECT_EQ(counts.preset_load_on_error, 0u);
    const auto loaded = host_.preset_loaded_calls();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].location_kind, std::uint32_t{CLAP_PRESET_DISCOVERY_LOCATION_FILE});
    EXPECT_EQ(loaded[0].location, file);
    EXPECT_EQ(loaded[0].load_key, "f-bright");

    // The saved state now carries the preset's values.
    auto fresh = instance();
    ASSERT_TRUE(fresh->load_state(*p->save_state()));
    EXPECT_EQ(fresh->param_value(ids_.threshold), -12.5);

    // A null load key is handed back as it came.
    host_.reset_records();
    const std::string kick = (factory_dir() / "Drums" / "c-kick.kestrinpreset").string();
    ASSERT_TRUE(p->load_preset(CLAP_PRESET_DISCOVERY_LOCATION_FILE, kick.c_str(), nullptr));
    EXPECT_EQ(p->param_value(ids_.threshold), -20.0);
    ASSERT_EQ(host_.preset_loaded_calls().size(), 1u);
    // Null stays null and does not become an empty string, so the host gets back just what it
    // passed in.
    EXPECT_EQ(host_.preset_loaded_calls()[0].load_key, std::nullopt);
}

TEST_F(TorvellinPresets, LoadingWhileActiveSetsValuesAtOnceAndKeepsThemThroughProcessing) {
    build_tree();
    auto p = instance();
    // Blocks of 1 to 512 frames are announced, and the 256 processed below lie within that.
    ASSERT_TRUE(p->activate(48000.0, 1, 512));
    ASSERT_TRUE(p->start_processing());
    ProcessBuffers buffers({2, 2}, {2}, 256);
    // One block runs before the load, so the preset arrives at an engine that is already
    // processing.
    ASSERT_EQ(p->process(buffers, 256), CLAP_PROCESS_CONTINUE);

    host_.reset_records();
    const std::string file = (user_dir() / "Mine.kestrinpreset").string();
    ASSERT_TRUE(p->load_preset(CLAP_PRESET_DISCOVERY_LOCATION_FILE, file.c_str(), "u-mine"));
    // Read before the next block is processed: the new value must be visible at once and not wait
    // for the audio thread.
    EXPECT_EQ(p->param_value(ids_.threshold), -8.0);
    EXPECT_EQ(host_.counts().preset_load_loaded, 1u);
    EXPECT_EQ(host_.counts().params_rescan, 1u);

    // The audio thread takes the queued state at its next block; the values stay the preset's.
    ASSERT_EQ(p->process(buffers, 256), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(p->param_value(ids_.threshold), -8.0);
    // 0.6 has no exact binary form and would come back as about 0.60000002 after a trip through a
    // 32-bit float, so this also shows that the value stays a double.
    EXPECT_EQ(p->param_value(ids_.ratio), 0.6);
    EXPECT_EQ(p->param_value(ids_.input_gain), 4.0);
    p->stop_processing();
    p->deactivate();
    EXPECT_EQ(p->param_value(ids_.input_gain), 4.0);
}

TEST_F(TorvellinPresets, BadPresetsAnswerFalseWithTheirLinesAndChangeNothing) {
    build_tree();
    const fs::path bad = tmp_.path() / "bad";
    // A frame that is whole around an envelope that is not.
    Bytes short_env = envelope(values(-1.0, 0.1, 0.0));
    // Cut before preset_file wraps it, so the load gets past the frame and fails in the state
    // loader, which prints CORRUPT_LINE.
    short_env.resize(40);
    write_file(bad / "corrupt.kestrinpreset", preset_file("name=Corrupt\n", short_env));
    write_file(bad / "v2.kestrinpreset",
               preset_file("name=V2\n", envelope(values(-1.0, 0.1, 0.0), TORVELLIN_IDENTITY, 2)));
    write_file(bad / "frame-v2.kestrinpreset", [&] {
        Bytes b = preset_file("name=F\n", envelope(values(-1.0, 0.1, 0.0)));
        // Byte 4 of the finished file carries the frame's version. The envelope inside stays at
        // version 1, which separates this case from v2.kestrinpreset, where the frame is good and
        // the envelope is not.
        b[4] = 2;
        return b;
    }());
    write_file(bad / "empty.kestrinpreset", {});

    auto p = instance();
    const auto before = p->save_state();
    // Needed for the comparison at the end: two failed saves would be equal as well and would
    // prove nothing.
    ASSERT_TRUE(before);

    // An empty line means that nothing may reach stderr. Only the two cases that get as far as
    // reading the envelope's content or version print something. A file of nullopt is passed on as
    // a null location.
    const struct {
        const char* what;
        std::uint32_t kind;
        std::optional<fs::path> file;
        std::string line;
    } cases[] = {
        {"truncated file", CLAP_PRESET_DISCOVERY_LOCATION_FILE,
         factory_dir() / "e-truncated.kestrinpreset", ""},
        {"foreign identity", CLAP_PRESET_DISCOVERY_LOCATION_FILE,
         factory_dir() / "b-other.kestrinpreset", ""},
        {"corrupt envelope", CLAP_PRESET_DISCOVERY_LOCATION_FILE, bad / "corrupt.kestrinpreset",
         CORRUPT_LINE},
        {"envelope version 2", CLAP_PRESET_DISCOVERY_LOCATION_FILE, bad / "v2.kestrinpreset",
         "veska: state blob carries envelope version 2; this build reads version 1 - load "
         "failed\n"},
        {"preset frame version 2", CLAP_PRESET_DISCOVERY_LOCATION_FILE,
         bad / "frame-v2.kestrinpreset", ""},
        {"empty file", CLAP_PRESET_DISCOVERY_LOCATION_FILE, bad / "empty.kestrinpreset", ""},
        {"missing file", CLAP_PRESET_DISCOVERY_LOCATION_FILE, bad / "missing.kestrinpreset", ""},
        {"a folder", CLAP_PRESET_DISCOVERY_LOCATION_FILE, factory_dir(), ""},
        {"location kind plugin", CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN,
         factory_dir() / "A Bright.kestrinpreset", ""},
        {"null location", CLAP_PRESET_DISCOVERY_LOCATION_FILE, std::nullopt, ""},
        {"invalid UTF-8", CLAP_PRESET_DISCOVERY_LOCATION_FILE, bad / "\xff.kestrinpreset", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host_.reset_records();
        const std::string path = c.file ? c.file->string() : std::string();
        // Started just before the call and finished right after it, so only output from the load
        // itself is compared.
        StderrCapture capture;
        EXPECT_FALSE(p->load_preset(c.kind, c.file ? path.c_str() : nullptr, "key"));
        EXPECT_EQ(capture.finish(), c.line);
        const HostCallCounts counts = host_.counts();
        EXPECT_EQ(counts.preset_load_loaded, 0u);
        // The failure is told by the return value alone. The host's on_error callback stays silent
        // too.
        EXPECT_EQ(counts.preset_load_on_error, 0u);
        EXPECT_EQ(counts.params_rescan, 0u);
    }
    EXPECT_EQ(p->save_state(), before) << "no value changed";
}

TEST_F(TorvellinPresets, HostsWithoutPresetLoadOrParamsStillLoad) {
    build_tree();
    const std::string file = (factory_dir() / "A Bright.kestrinpreset").string();
    // Set before the instance is created, so no earlier lookup can have found the two extensions.
    host_.options().refused_extensions = {CLAP_EXT_PRESET_LOAD, CLAP_EXT_PARAMS};
    auto p = instance();
    ASSERT_TRUE(p->load_preset(CLAP_PRESET_DISCOVERY_LOCATION_FILE, file.c_str(), "f-bright"));
    EXPECT_EQ(p->param_value(ids_.threshold), -12.5);
    EXPECT_EQ(host_.counts().preset_load_loaded, 0u);
    EXPECT_EQ(host_.counts().params_rescan, 0u);

    HostOptions no_extensions;
    no_extensions.null_get_extension = true;
    // Needs its own host and so cannot use instance(). The host is declared before the instance
    // that refers to it and therefore outlives it.
    TestHost bare(no_extensions);
    auto q = PluginInstance::create_initialized(library(), bare, e2e::TORVELLIN_ID);
    ASSERT_TRUE(q->load_preset(CLAP_PRESET_DISCOVERY_LOCATION_FILE, file.c_str(), "f-bright"));
    EXPECT_EQ(q->param_value(ids_.threshold), -12.5);
}

// ---- the guard ----

// Host callbacks written in C++ may throw; the guard turns that into its line and the fallback.
TEST_F(TorvellinPresets, FailuresInsideAreCaughtWithTheGuardsLine) {
    build_tree();
    // Only the callback's name varies. The wrapper's name and the thrown text are the same in all
    // three blocks, so every throw below has to say "host threw".
    const auto line = [](const char* callback) {
        return std::string("[veska CLAP] panic in ") + callback +
               " for torvellin::__veska_runtime::__HotShellWrapper: host threw\n";
    };
    {
        PresetIndexer indexer;
        // A lambda without captures converts to the plain function pointer the C table needs. The
        // exception passes from it into the plug-in's code, where the guard has to stop it.
        indexer.record().declare_filetype = [](const clap_preset_discovery_indexer_t*,
                                               const clap_preset_discovery_filetype_t*) -> bool {
            throw std::runtime_error("host threw");
        };
        PresetProvider provider(library(), indexer, PROVIDER_ID);
        StderrCapture capture;
        EXPECT_FALSE(provider.init());
        EXPECT_EQ(capture.finish(), line("preset_provider_init"));
    }
    {
        PresetIndexer indexer;
        PresetProvider provider(library(), indexer, PROVIDER_ID);
        // The library is the one whose init was just interrupted by an exception, so this also
        // shows that a caught failure does not spoil later providers.
        ASSERT_TRUE(provider.init());
        MetadataReceiver r;
        r.record().begin_preset = [](const clap_preset_discovery_metadata_receiver_t*, const char*,
                                     const char*) -> bool {
            throw std::runtime_error("host threw");
        };
        const std::string factory = factory_dir().string();
        StderrCapture capture;
        EXPECT_FALSE(
            provider.get_metadata(CLAP_PRESET_DISCOVERY_LOCATION_FILE, factory.c_str(), r));
        EXPECT_EQ(capture.finish(), line("preset_get_metadata"));
    }
    {
        // The table is changed before instance() so that the plug-in meets the throwing callback
        // from the start.
        host_.preset_load_table().loaded = [](const clap_host_t*, std::uint32_t, const char*,
                                              const char*) {
            throw std::runtime_error("host threw");
        };
        auto p = instance();
        const std::string file = (factory_dir() / "A Bright.kestrinpreset").string();
        StderrCapture capture;
        // The host is told only after the values are set. The call therefore answers false
        // although the preset's threshold is already in place, as the check below shows.
        EXPECT_FALSE(p->load_preset(CLAP_PRESET_DISCOVERY_LOCATION_FILE, file.c_str(), "f-bright"));
        EXPECT_EQ(capture.finish(), line("preset_load"));
        // What the body did before the failure stays done, and the instance stays usable.
        EXPECT_EQ(p->param_value(ids_.threshold), -12.5);
        EXPECT_TRUE(p->save_state());
    }
}

} // namespace
