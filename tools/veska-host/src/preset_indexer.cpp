/*
 * Implements the host side of CLAP preset discovery and records what a provider declares or
 * reports. PresetIndexer and MetadataReceiver each fill a C callback table whose data pointer
 * leads back to the object, so static functions can append to its lists. PresetProvider is created
 * with an indexer, is then initialized, which is when a provider makes its declarations, and
 * afterwards sends a location's metadata to a receiver. Indexer and receiver must stay at their
 * addresses while a provider can call them.
 */
#include "veska_host/preset_indexer.hpp"

#include "veska_host/host_error.hpp"
#include "veska_host/plugin_library.hpp"

namespace veska::host {

namespace {

// Copies the text, so records do not depend on how long the plug-in keeps its strings. Null
// becomes nullopt and thus stays distinct from an empty string.
std::optional<std::string> text(const char* t) {
    if (t == nullptr) {
        return std::nullopt;
    }
    return std::string(t);
}

// The cast is unchecked and relies on the constructors below, which store this of exactly the type
// asked for.
template <typename T> T* self_of(void* data) noexcept {
    return static_cast<T*>(data);
}

} // namespace

// Every callback catches everything: nothing may cross the C ABI.
struct PresetIndexer::Callbacks {
    static PresetIndexer* self(const clap_preset_discovery_indexer_t* i) noexcept {
        return i == nullptr ? nullptr : self_of<PresetIndexer>(i->indexer_data);
    }
    // A null argument or a failed allocation answers false and records nothing. Otherwise the
    // declaration is recorded first and answer_ returned after, so with answer_ false the provider
    // sees a refusal although the entry is in the list.
    static bool declare_filetype(const clap_preset_discovery_indexer_t* i,
                                 const clap_preset_discovery_filetype_t* f) noexcept {
        PresetIndexer* s = self(i);
        if (s == nullptr || f == nullptr) {
            return false;
        }
        try {
            s->filetypes_.push_back({text(f->name), text(f->description), text(f->file_extension)});
        } catch (...) {
            return false;
        }
        return s->answer_;
    }
    static bool declare_location(const clap_preset_discovery_indexer_t* i,
                                 const clap_preset_discovery_location_t* l) noexcept {
        PresetIndexer* s = self(i);
        if (s == nullptr || l == nullptr) {
            return false;
        }
        try {
            // A location without a path is kept as nullopt, next to the kind that tells how to
            // read it.
            s->locations_.push_back({l->flags, text(l->name), l->kind, text(l->location)});
        } catch (...) {
            return false;
        }
        return s->answer_;
    }
    static bool declare_soundpack(const clap_preset_discovery_indexer_t* i,
                                  const clap_preset_discovery_soundpack_t* p) noexcept {
        PresetIndexer* s = self(i);
        if (s == nullptr || p == nullptr) {
            return false;
        }
        try {
            s->soundpacks_.push_back({p->flags, text(p->id), text(p->name)});
        } catch (...) {
            return false;
        }
        return s->answer_;
    }
    // This indexer offers no extensions, whatever id is asked for.
    static const void* get_extension(const clap_preset_discovery_indexer_t*, const char*) noexcept {
        return nullptr;
    }
};

PresetIndexer::PresetIndexer() {
    indexer_.clap_version = CLAP_VERSION_INIT;
    indexer_.name = "veska-host";
    indexer_.vendor = "veska";
    indexer_.url = "https://kestrin.example/veska-host";
    indexer_.version = "1.0.0";
    // The callbacks find their object through this pointer. A memberwise copy of the indexer would
    // carry the old pointer and go on recording into the original.
    indexer_.indexer_data = this;
    indexer_.declare_filetype = &Callbacks::declare_filetype;
    indexer_.declare_location = &Callbacks::declare_location;
    indexer_.declare_soundpack = &Callbacks::declare_soundpack;
    indexer_.get_extension = &Callbacks::get_extension;
}

struct MetadataReceiver::Callbacks {
    using Receiver = clap_preset_discovery_metadata_receiver_t;

    static MetadataReceiver* self(const Receiver* r) noexcept {
        return r == nullptr ? nullptr : self_of<MetadataReceiver>(r->receiver_data);
    }
    // Runs f on the current preset; counts an orphan when there is none.
    template <typename F> static void on_current(const Receiver* r, F&& f) noexcept {
        MetadataReceiver* s = self(r);
        if (s == nullptr) {
            return;
        }
        ReportedPreset* p = s->current();
        // Happens when a provider sends details before its first begin_preset, or after clear().
        if (p == nullptr) {
            ++s->orphan_calls_;
            return;
        }
        // The callbacks that use this return void and cannot report failure, so a detail that
        // cannot be stored is dropped. It does not count as an orphan.
        try {
            f(*p);
        } catch (...) {
        }
    }

    // Errors go into a list of their own and are not tied to the current preset, so they are
    // accepted before begin_preset too.
    static void on_error(const Receiver* r, std::int32_t os_error, const char* message) noexcept {
        MetadataReceiver* s = self(r);
        if (s == nullptr) {
            return;
        }
        try {
            s->errors_.push_back({os_error, text(message)});
        } catch (...) {
        }
    }
    // Opens a new record, and the detail callbacks that follow apply to it until the next
    // begin_preset. The record is stored even when begin_answer_ is false, so a test can see what
    // the provider sends after being told to stop.
    static bool begin_preset(const Receiver* r, const char* name, const char* load_key) noexcept {
        MetadataReceiver* s = self(r);
        if (s == nullptr) {
            return false;
        }
        try {
            ReportedPreset p;
            p.name = text(name);
            p.load_key = text(load_key);
            s->presets_.push_back(std::move(p));
        } catch (...) {
            return false;
        }
        return s->begin_answer_;
    }
    static void add_plugin_id(const Receiver* r, const clap_universal_plugin_id_t* id) noexcept {
        on_current(r, [&](ReportedPreset& p) {
            // A null id still adds an empty entry, so the number of entries matches the number of
            // calls.
            p.plugin_ids.push_back(id == nullptr ? PresetPluginId{}
                                                 : PresetPluginId{text(id->abi), text(id->id)});
        });
    }
    static void set_soundpack_id(const Receiver* r, const char* id) noexcept {
        on_current(r, [&](ReportedPreset& p) { p.soundpack_id = text(id); });
    }
    static void set_flags(const Receiver* r, std::uint32_t flags) noexcept {
        // Single values such as flags, description and timestamps keep the last call's value,
        // while creators, features and extra info pile up.
        on_current(r, [&](ReportedPreset& p) { p.flags = flags; });
    }
    static void add_creator(const Receiver* r, const char* creator) noexcept {
        // Creators are plain strings, so a null one is stored as an empty string and cannot be
        // told apart from an empty name.
        on_current(r, [&](ReportedPreset& p) { p.creators.push_back(text(creator).value_or("")); });
    }
    static void set_description(const Receiver* r, const char* description) noexcept {
        on_current(r, [&](ReportedPreset& p) { p.description = text(description); });
    }
    static void set_timestamps(const Receiver* r, clap_timestamp created,
                               clap_timestamp modified) noexcept {
        on_current(r, [&](ReportedPreset& p) { p.timestamps = std::pair{created, modified}; });
    }
    static void add_feature(const Receiver* r, const char* feature) noexcept {
        on_current(r, [&](ReportedPreset& p) { p.features.push_back(text(feature).value_or("")); });
    }
    static void add_extra_info(const Receiver* r, const char* key, const char* value) noexcept {
        on_current(r, [&](ReportedPreset& p) {
            p.extra_info.emplace_back(text(key).value_or(""), text(value).value_or(""));
        });
    }
};

MetadataReceiver::MetadataReceiver() {
    receiver_.receiver_data = this;
    receiver_.on_error = &Callbacks::on_error;
    receiver_.begin_preset = &Callbacks::begin_preset;
    receiver_.add_plugin_id = &Callbacks::add_plugin_id;
    receiver_.set_soundpack_id = &Callbacks::set_soundpack_id;
    receiver_.set_flags = &Callbacks::set_flags;
    receiver_.add_creator = &Callbacks::add_creator;
    receiver_.set_description = &Callbacks::set_description;
    receiver_.set_timestamps = &Callbacks::set_timestamps;
    receiver_.add_feature = &Callbacks::add_feature;
    receiver_.add_extra_info = &Callbacks::add_extra_info;
}

// Points into the vector, so the next begin_preset or clear() can invalidate it. Use it at once
// and do not keep it.
ReportedPreset* MetadataReceiver::current() noexcept {
    return presets_.empty() ? nullptr : &presets_.back();
}

// Forgets what was recorded but leaves begin_answer_ as set, so one receiver can serve several
// locations with the same behaviour.
void MetadataReceiver::clear() {
    presets_.clear();
    errors_.clear();
    orphan_calls_ = 0;
}

// The indexer is taken as const, yet its callbacks still change it through the non-const pointer
// in indexer_data. It and the library must outlive this provider.
PresetProvider::PresetProvider(const PluginLibrary& library, const PresetIndexer& indexer,
                               const std::string& provider_id) {
    const clap_preset_discovery_factory_t* factory = library.preset_discovery_factory();
    if (factory == nullptr || factory->create == nullptr) {
        throw HostError("the library offers no preset-discovery factory");
    }
    provider_ = factory->create(factory, indexer.indexer(), provider_id.c_str());
    if (provider_ == nullptr) {
        throw HostError("preset-discovery create answered null for " + provider_id);
    }
}

// The count is tested before descriptor 0 is requested, so an empty factory gives nullopt, as does
// a null descriptor or a null id.
std::optional<std::string> PresetProvider::first_provider_id(const PluginLibrary& library) {
    const clap_preset_discovery_factory_t* factory = library.preset_discovery_factory();
    if (factory == nullptr || factory->count == nullptr || factory->get_descriptor == nullptr ||
        factory->count(factory) == 0) {
        return std::nullopt;
    }
    const clap_preset_discovery_provider_descriptor_t* d = factory->get_descriptor(factory, 0);
    return d == nullptr ? std::nullopt : text(d->id);
}

// Runs whether or not init() was called or succeeded, since the provider exists from create
// onwards.
PresetProvider::~PresetProvider() {
    if (provider_ != nullptr && provider_->destroy != nullptr) {
        provider_->destroy(provider_);
    }
}

bool PresetProvider::init() {
    return provider_->init != nullptr && provider_->init(provider_);
}

// False covers a missing function as well as a refusal by the provider. Results arrive in the
// receiver during the call, and it is not cleared first, so presets from earlier calls remain.
bool PresetProvider::get_metadata(std::uint32_t location_kind, const char* location,
                                  const MetadataReceiver& receiver) {
    return provider_->get_metadata != nullptr &&
           provider_->get_metadata(provider_, location_kind, location, receiver.receiver());
}

} // namespace veska::host
