/*
 * Probes a CLAP plug-in for broken interface rules and returns one line of text per violation, so
 * an empty list means none was found. Checks of an extension answer nothing when the plug-in does
 * not offer it, and test function pointers before calling through them. Lists are read at every
 * index below their count, and several are also asked for the index just past the end.
 * check_factory works on the library alone, while check_all joins checks of one created instance.
 * Checking audio ports and state changes the plug-in, because configurations are selected and
 * state is loaded.
 */
#include "veska_host/plugin_checks.hpp"

#include <cmath>
#include <cstring>
#include <set>
#include <string_view>

#include "veska_host/host_error.hpp"
#include "veska_host/plugin_instance.hpp"
#include "veska_host/plugin_library.hpp"
#include "veska_host/text.hpp"

namespace veska::host {

namespace {

// Not zero, so a call that merely clears the record is noticed as well.
constexpr unsigned char SENTINEL = 0xA5;

// A record filled with the sentinel, to see whether a call that answers false wrote into it.
template <typename T> T sentinel_record() noexcept {
    T t;
    std::memset(static_cast<void*>(&t), SENTINEL, sizeof t);
    return t;
}

// Compares byte by byte over the whole record, so a change to one field is enough to answer false.
template <typename T> bool untouched(const T& t) noexcept {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&t);
    for (std::size_t i = 0; i < sizeof t; ++i) {
        if (bytes[i] != SENTINEL) {
            return false;
        }
    }
    return true;
}

// Every function pointer of a table of function pointers is set.
template <typename Table> bool all_set(const Table* table) noexcept {
    using Fn = void (*)();
    // Catches a table whose size is no multiple of a function pointer. It cannot catch a data
    // member of pointer size, so pass only structs made of function pointers alone.
    static_assert(sizeof(Table) % sizeof(Fn) == 0);
    for (std::size_t i = 0; i < sizeof(Table) / sizeof(Fn); ++i) {
        Fn f;
        // Each slot is copied out instead of being read through a cast pointer, since the members
        // have other function types than Fn. Where pointers take 8 bytes, a 32-byte table gives
        // four rounds.
        std::memcpy(&f, reinterpret_cast<const unsigned char*>(table) + i * sizeof(Fn), sizeof f);
        if (f == nullptr) {
            return false;
        }
    }
    return true;
}

bool whole(double x) noexcept {
    // The finite test is needed because infinity equals its own truncation. So 3.0 passes, while
    // 2.5, infinity and NaN do not.
    return std::isfinite(x) && std::trunc(x) == x;
}

std::string param_label(const clap_param_info_t& info) {
    return "param " + format_hex(info.id) + " " + quoted(fixed_text(info.name));
}

std::string port_label(bool is_input, std::uint32_t index) {
    return std::string(is_input ? "input" : "output") + " port " + format_uint(index);
}

} // namespace

Violations check_descriptor(const clap_plugin_descriptor_t* d) {
    Violations v;
    // Only a null descriptor ends the check early; the other tests are independent, so one call
    // can report several violations.
    if (d == nullptr) {
        v.push_back("descriptor is null");
        return v;
    }
    if (!clap_version_is_compatible(d->clap_version)) {
        v.push_back("descriptor CLAP version is not compatible");
    }
    if (d->id == nullptr || *d->id == '\0') {
        v.push_back("descriptor id is null or empty");
    }
    if (d->name == nullptr || *d->name == '\0') {
        v.push_back("descriptor name is null or empty");
    }
    // Unlike the id and name, the version may be empty, but not null.
    if (d->version == nullptr) {
        v.push_back("descriptor version is null");
    }
    if (d->features == nullptr) {
        v.push_back("descriptor feature list is null");
    } else {
        // A list without its null end shows up as a runaway; stop at a generous bound.
        std::size_t n = 0;
        // The bound is tested before the entry is read, so at most 256 entries are touched. A list
        // of three features stops with n at 3; a null in the last allowed slot stops with n at 255
        // and still passes.
        while (n < 256 && d->features[n] != nullptr) {
            if (*d->features[n] == '\0') {
                v.push_back("descriptor feature " + format_uint(n) + " is empty");
            }
            ++n;
        }
        if (n == 256) {
            v.push_back("descriptor feature list has no null end within 256 entries");
        }
    }
    return v;
}

Violations check_factory(const PluginLibrary& library) {
    Violations v;
    const clap_plugin_factory_t* f = library.plugin_factory();
    if (f == nullptr) {
        v.push_back("no plug-in factory");
        return v;
    }
    // The calls below go through these pointers, so a table with a gap ends the check here.
    if (!all_set(f)) {
        v.push_back("plug-in factory has a null function");
        return v;
    }
    const std::uint32_t count = f->get_plugin_count(f);
    std::set<std::string> ids;
    for (std::uint32_t i = 0; i < count; ++i) {
        const clap_plugin_descriptor_t* d = f->get_plugin_descriptor(f, i);
        for (const std::string& s : check_descriptor(d)) {
            v.push_back("plug-in " + format_uint(i) + ": " + s);
        }
        // insert answers false in second when the id is already in the set. Null ids are kept out
        // because a std::string cannot be built from a null pointer.
        if (d != nullptr && d->id != nullptr && !ids.insert(d->id).second) {
            v.push_back("plug-in " + format_uint(i) + ": duplicate id " + quoted(d->id));
        }
    }
    // Valid indices run from 0 to count - 1, so count itself is the first one that must be
    // refused.
    if (f->get_plugin_descriptor(f, count) != nullptr) {
        v.push_back("get_plugin_descriptor(count) is not null");
    }
    TestHost host;
    const char* unknown = "veska-host.no-such-plugin";
    // The right answer is null. A plug-in that is created anyway must be destroyed here, while its
    // host still exists, as nothing else owns it.
    if (const clap_plugin_t* p = f->create_plugin(f, host.clap_host(), unknown)) {
        v.push_back("create_plugin with an unknown id answered a plug-in");
        p->destroy(p);
    }
    return v;
}

Violations check_extension_tables(const PluginInstance& instance) {
    Violations v;
    // The generic parameter keeps each table's own type, so all_set is built with the right size
    // for every extension. A null table means the extension is not offered, which is no violation.
    auto check = [&](const char* id, const auto* table) {
        if (table != nullptr && !all_set(table)) {
            v.push_back(std::string("extension ") + id + " has a null function");
        }
    };
    check(CLAP_EXT_PARAMS, instance.params());
    check(CLAP_EXT_STATE, instance.state());
    check(CLAP_EXT_AUDIO_PORTS, instance.audio_ports());
    check(CLAP_EXT_AUDIO_PORTS_CONFIG, instance.audio_ports_config());
    check(CLAP_EXT_NOTE_PORTS, instance.note_ports());
    check(CLAP_EXT_LATENCY, instance.latency());
    check(CLAP_EXT_TAIL, instance.tail());
    check(CLAP_EXT_RENDER, instance.render());
    check(CLAP_EXT_REMOTE_CONTROLS, instance.remote_controls());
    check(CLAP_EXT_GUI, instance.gui());
    check(CLAP_EXT_PRESET_LOAD, instance.preset_load());
    // Both lookups must answer null: first for no id at all, then for an id that is well formed
    // but names no extension.
    if (instance.extension(nullptr) != nullptr) {
        v.push_back("get_extension(null) is not null");
    }
    if (instance.extension("veska-host.no-such-extension") != nullptr) {
        v.push_back("get_extension of an unknown id is not null");
    }
    return v;
}

Violations check_params(const PluginInstance& instance) {
    Violations v;
    const clap_plugin_params_t* p = instance.params();
    if (p == nullptr) {
        return v;
    }
    // check_extension_tables makes the same test, but this function can be called alone and must
    // not call a null pointer itself.
    if (!all_set(p)) {
        v.push_back("params has a null function");
        return v;
    }
    const clap_plugin_t* plugin = instance.plugin();
    const std::uint32_t count = p->count(plugin);
    std::set<clap_id> ids;
    std::vector<clap_param_info_t> infos;
    for (std::uint32_t i = 0; i < count; ++i) {
        clap_param_info_t info{};
        if (!p->get_info(plugin, i, &info)) {
            v.push_back("get_info(" + format_uint(i) + ") answered false below the count");
            continue;
        }
        // Only records that get_info filled are kept; the text pass further down works from these.
        infos.push_back(info);
        const std::string label = param_label(info);
        if (info.id == CLAP_INVALID_ID) {
            v.push_back(label + ": id is CLAP_INVALID_ID");
        }
        if (!ids.insert(info.id).second) {
            v.push_back(label + ": duplicate id");
        }
        if (!is_terminated(info.name)) {
            v.push_back(label + ": name is not terminated");
        }
        if (!is_terminated(info.module)) {
            v.push_back(label + ": module is not terminated");
        }
        const double lo = info.min_value;
        const double hi = info.max_value;
        const double def = info.default_value;
        // Written as a negated condition so that NaN, which makes every ordered comparison false,
        // is reported. A range with equal ends passes.
        if (!(std::isfinite(lo) && std::isfinite(hi) && lo <= hi)) {
            v.push_back(label + ": range [" + format_double(lo) + ", " + format_double(hi) +
                        "] is not finite and ordered");
        }
        // The same negated form catches a NaN default: for a range of 0 to 1, NaN >= 0 is false,
        // so the violation is added. The current value is tested in this way below.
        if (!(def >= lo && def <= hi)) {
            v.push_back(label + ": default " + format_double(def) + " outside its range");
        }
        // Steps are whole numbers, so both ends and the default must be whole: 0 to 4 with default
        // 2 passes, default 2.5 does not.
        if ((info.flags & CLAP_PARAM_IS_STEPPED) != 0 && !(whole(lo) && whole(hi) && whole(def))) {
            v.push_back(label + ": stepped but its range or default is not whole");
        }
        // CLAP's enum flag refines the stepped flag and has no meaning without it.
        if ((info.flags & CLAP_PARAM_IS_ENUM) != 0 && (info.flags & CLAP_PARAM_IS_STEPPED) == 0) {
            v.push_back(label + ": enum without stepped");
        }
        double value = 0.0;
        if (!p->get_value(plugin, info.id, &value)) {
            v.push_back(label + ": get_value answered false");
        } else if (!(value >= lo && value <= hi)) {
            v.push_back(label + ": value " + format_double(value) + " outside its range");
        }
    }
    // Index count is one past the end. The call must answer false and leave the sentinel bytes
    // alone; the bytes are looked at only when it did answer false.
    auto past = sentinel_record<clap_param_info_t>();
    if (p->get_info(plugin, count, &past)) {
        v.push_back("get_info(count) answered true");
    } else if (!untouched(past)) {
        v.push_back("get_info(count) wrote into the record");
    }
    double unknown_value = 12345.0;
    // No parameter may have this id, as the loop above checks, so a true answer means the plug-in
    // does not test the ids it is given.
    if (p->get_value(plugin, CLAP_INVALID_ID, &unknown_value)) {
        v.push_back("get_value(CLAP_INVALID_ID) answered true");
    }
    // Second pass: turns the default into text, the text into a value and that value into text
    // again. The texts are compared, not the numbers, because text may round. A default of 0.123
    // shown as "0.12" reads back as 0.12 and passes if that is again shown as "0.12".
    for (const clap_param_info_t& info : infos) {
        const std::string label = param_label(info);
        std::optional<std::string> text;
        // A HostError from the conversion becomes a violation of this parameter, and the loop goes
        // on to the next one.
        try {
            text = instance.value_to_text(info.id, info.default_value);
            // Tiny buffers: the text must be cut, terminated and kept inside.
            for (std::uint32_t capacity : {1u, 2u, 5u}) {
                (void)instance.value_to_text(info.id, info.default_value, capacity);
            }
        } catch (const HostError& e) {
            v.push_back(label + ": " + e.what());
            continue;
        }
        // A parameter without text is left alone, as is one whose text cannot be parsed below;
        // neither is counted as a violation.
        if (!text.has_value()) {
            continue;
        }
        const std::optional<double> parsed = instance.text_to_value(info.id, *text);
        if (!parsed.has_value()) {
            continue;
        }
        std::optional<std::string> again;
        try {
            again = instance.value_to_text(info.id, *parsed);
        } catch (const HostError& e) {
            v.push_back(label + ": " + e.what());
            continue;
        }
        // Both sides are optionals, so a second conversion that gives no text also counts as a
        // difference.
        if (again != text) {
            v.push_back(label + ": text " + quoted(*text) + " reads back as " +
                        (again.has_value() ? quoted(*again) : std::string("no text")));
        }
    }
    return v;
}

namespace {

// Checks the ports of whatever layout is selected at the time of the call. The caller must have
// made sure that the audio-ports table exists and is complete, and must have selected config if it
// passes one. A null config leaves out the comparisons with a configuration.
void check_ports_of_selection(const PluginInstance& instance, const std::string& prefix,
                              const clap_audio_ports_config_t* config, Violations& v) {
    const clap_plugin_audio_ports_t* a = instance.audio_ports();
    const clap_plugin_t* plugin = instance.plugin();
    for (const bool is_input : {true, false}) {
        const std::uint32_t count = a->count(plugin, is_input);
        // A new set for each direction, so an input and an output may share an id but two inputs
        // may not.
        std::set<clap_id> ids;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::string label = prefix + port_label(is_input, i);
            clap_audio_port_info_t info{};
            if (!a->get(plugin, i, is_input, &info)) {
                v.push_back(label + ": get answered false below the count");
                continue;
            }
            if (!ids.insert(info.id).second) {
                v.push_back(label + ": duplicate id");
            }
            if (!is_terminated(info.name)) {
                v.push_back(label + ": name is not terminated");
            }
            if (info.channel_count == 0) {
                v.push_back(label + ": no channels");
            }
            // A port need not name a type. The string_view makes the comparisons below go by
            // characters and not by pointer. Types other than mono and stereo put no condition on
            // the channel count here.
            if (info.port_type != nullptr) {
                const std::string_view type = info.port_type;
                if ((type == CLAP_PORT_MONO && info.channel_count != 1) ||
                    (type == CLAP_PORT_STEREO && info.channel_count != 2)) {
                    v.push_back(label + ": port type " + std::string(type) + " with " +
                                format_uint(info.channel_count) + " channels");
                }
            }
            // CLAP allows a main port only at index 0, which is why the comparison with the
            // configuration below looks at that index alone.
            if ((info.flags & CLAP_AUDIO_PORT_IS_MAIN) != 0 && i != 0) {
                v.push_back(label + ": main port not at index 0");
            }
            if ((info.flags & CLAP_AUDIO_PORT_PREFERS_64BITS) != 0 &&
                (info.flags & CLAP_AUDIO_PORT_SUPPORTS_64BITS) == 0) {
                v.push_back(label + ": prefers 64-bit without supporting it");
            }
            if (config != nullptr && i == 0) {
                const bool has_main = is_input ? config->has_main_input : config->has_main_output;
                const std::uint32_t channels =
                    is_input ? config->main_input_channel_count : config->main_output_channel_count;
                const char* type =
                    is_input ? config->main_input_port_type : config->main_output_port_type;
                // A configuration that declares a main port must agree with port 0 on the main
                // flag, the channel count and the type. When it declares none, port 0 is not
                // compared.
                if (has_main &&
                    ((info.flags & CLAP_AUDIO_PORT_IS_MAIN) == 0 ||
                     info.channel_count != channels || c_text(type) != c_text(info.port_type))) {
                    v.push_back(label + ": does not match the configuration's main port");
                }
            }
        }
        auto past = sentinel_record<clap_audio_port_info_t>();
        if (a->get(plugin, count, is_input, &past)) {
            v.push_back(prefix + port_label(is_input, count) + ": get(count) answered true");
        } else if (!untouched(past)) {
            v.push_back(prefix + port_label(is_input, count) +
                        ": get(count) wrote into the record");
        }
        if (config != nullptr) {
            const std::uint32_t expected =
                is_input ? config->input_port_count : config->output_port_count;
            // Also covers a direction with no ports, where the loop above never ran: a
            // configuration that promises one input while the plug-in counts zero is reported
            // here.
            if (expected != count) {
                v.push_back(prefix + (is_input ? "input" : "output") + " port count " +
                            format_uint(count) + " differs from the configuration's " +
                            format_uint(expected));
            }
        }
    }
}

} // namespace

Violations check_audio_ports(PluginInstance& instance) {
    Violations v;
    const clap_plugin_audio_ports_t* a = instance.audio_ports();
    if (a == nullptr) {
        return v;
    }
    if (!all_set(a)) {
        v.push_back("audio-ports has a null function");
        return v;
    }
    const clap_plugin_audio_ports_config_t* c = instance.audio_ports_config();
    // Without configurations there is one fixed layout, checked as it stands, with an empty prefix
    // for its labels.
    if (c == nullptr) {
        check_ports_of_selection(instance, "", nullptr, v);
        return v;
    }
    if (!all_set(c)) {
        v.push_back("audio-ports-config has a null function");
        return v;
    }
    const clap_plugin_t* plugin = instance.plugin();
    const std::uint32_t count = c->count(plugin);
    std::set<clap_id> ids;
    // The configurations are all read before the first select, so the listing and the probe past
    // its end see the plug-in in the selection it came with.
    std::vector<clap_audio_ports_config_t> configs;
    for (std::uint32_t i = 0; i < count; ++i) {
        clap_audio_ports_config_t config{};
        if (!c->get(plugin, i, &config)) {
            v.push_back("config " + format_uint(i) + ": get answered false below the count");
            continue;
        }
        if (!is_terminated(config.name)) {
            v.push_back("config " + format_uint(i) + ": name is not terminated");
        }
        if (!ids.insert(config.id).second) {
            v.push_back("config " + format_uint(i) + ": duplicate id");
        }
        configs.push_back(config);
    }
    auto past = sentinel_record<clap_audio_ports_config_t>();
    if (c->get(plugin, count, &past)) {
        v.push_back("config get(count) answered true");
    } else if (!untouched(past)) {
        v.push_back("config get(count) wrote into the record");
    }
    for (const clap_audio_ports_config_t& config : configs) {
        const std::string prefix = "config " + format_uint(config.id) + " ";
        // After a refused select the ports may still be those of another configuration, so
        // comparing them with this one would report false differences.
        if (!c->select(plugin, config.id)) {
            v.push_back(prefix + "select answered false");
            continue;
        }
        check_ports_of_selection(instance, prefix, &config, v);
    }
    // Finds the smallest id that was not listed: with 0, 1 and 3 taken, it stops at 2. The set is
    // finite, so the search ends.
    clap_id unknown = 0;
    while (ids.count(unknown) != 0) {
        ++unknown;
    }
    if (c->select(plugin, unknown)) {
        v.push_back("select of unknown config " + format_uint(unknown) + " answered true");
    }
    // Leaves the first listed configuration selected instead of the last one tried. The selection
    // at entry is not restored, so a caller must not count on it.
    if (!configs.empty()) {
        c->select(plugin, configs.front().id);
    }
    return v;
}

Violations check_note_ports(const PluginInstance& instance) {
    Violations v;
    const clap_plugin_note_ports_t* n = instance.note_ports();
    if (n == nullptr) {
        return v;
    }
    // Tested before the count and get calls below, which go through these pointers.
    if (!all_set(n)) {
        v.push_back("note-ports has a null function");
        return v;
    }
    const clap_plugin_t* plugin = instance.plugin();
    for (const bool is_input : {true, false}) {
        const std::uint32_t count = n->count(plugin, is_input);
        std::set<clap_id> ids;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::string label = "note " + port_label(is_input, i);
            clap_note_port_info_t info{};
            if (!n->get(plugin, i, is_input, &info)) {
                v.push_back(label + ": get answered false below the count");
                continue;
            }
            if (!ids.insert(info.id).second) {
                v.push_back(label + ": duplicate id");
            }
            if (!is_terminated(info.name)) {
                v.push_back(label + ": name is not terminated");
            }
            const std::uint32_t preferred = info.preferred_dialect;
            // A power of two shares no bits with the number below it: 4 & 3 is 0, so 4 is a single
            // dialect, while 6 & 5 is 4, so 6 is reported. Zero would pass that test and is
            // refused first. The last term requires the one bit to be among the supported
            // dialects.
            if (preferred == 0 || (preferred & (preferred - 1)) != 0 ||
                (preferred & info.supported_dialects) == 0) {
                v.push_back(label + ": preferred dialect is not one supported dialect");
            }
        }
    }
    return v;
}

Violations check_remote_controls(const PluginInstance& instance) {
    Violations v;
    const clap_plugin_remote_controls_t* r = instance.remote_controls();
    if (r == nullptr) {
        return v;
    }
    if (!all_set(r)) {
        v.push_back("remote-controls has a null function");
        return v;
    }
    // The ids the plug-in really has, gathered first so that each slot of a page can be looked up.
    std::set<clap_id> params;
    for (const clap_param_info_t& info : instance.param_infos()) {
        params.insert(info.id);
    }
    const clap_plugin_t* plugin = instance.plugin();
    const std::uint32_t count = r->count(plugin);
    std::set<clap_id> pages;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string label = "remote page " + format_uint(i);
        clap_remote_controls_page_t page{};
        if (!r->get(plugin, i, &page)) {
            v.push_back(label + ": get answered false below the count");
            continue;
        }
        if (!is_terminated(page.section_name) || !is_terminated(page.page_name)) {
            v.push_back(label + ": a name is not terminated");
        }
        // Page ids must be unique over all pages, whichever section they belong to.
        if (!pages.insert(page.page_id).second) {
            v.push_back(label + ": duplicate page id");
        }
        for (const clap_id id : page.param_ids) {
            // CLAP_INVALID_ID marks an empty slot, so a page that fills only some of its slots is
            // fine.
            if (id != CLAP_INVALID_ID && params.count(id) == 0) {
                v.push_back(label + ": unknown parameter " + format_hex(id));
            }
        }
    }
    return v;
}

Violations check_state_round_trip(PluginInstance& instance, std::uint64_t max_chunk) {
    Violations v;
    if (instance.state() == nullptr) {
        return v;
    }
    // The values are taken before the first save, so a change made by either the save or the load
    // shows in the comparison at the end.
    std::vector<std::pair<clap_id, std::optional<double>>> before;
    for (const clap_param_info_t& info : instance.param_infos()) {
        before.emplace_back(info.id, instance.param_value(info.id));
    }
    const auto first = instance.save_state(max_chunk);
    if (!first.has_value()) {
        v.push_back("state save answered false");
        return v;
    }
    // The plug-in gets back exactly the bytes it just wrote, so a refusal is its own fault. The
    // check stops there, since there is no loaded state to compare.
    if (!instance.load_state(*first, max_chunk)) {
        v.push_back("state load of its own save answered false");
        return v;
    }
    const auto second = instance.save_state(max_chunk);
    if (!second.has_value()) {
        v.push_back("second state save answered false");
    } else if (*second != *first) {
        v.push_back("state saved after a load differs from the state loaded");
    }
    for (const auto& [id, value] : before) {
        const std::optional<double> now = instance.param_value(id);
        // Compare bit patterns through ==, except that NaN equals NaN here.
        const bool same =
            now.has_value() == value.has_value() &&
            (!now.has_value() || *now == *value || (std::isnan(*now) && std::isnan(*value)));
        if (!same) {
            v.push_back("param " + format_hex(id) + ": value changed by a state round trip");
        }
    }
    return v;
}

Violations check_gui_adjust_size(const PluginInstance& instance, std::uint32_t width,
                                 std::uint32_t height) {
    Violations v;
    const clap_plugin_gui_t* g = instance.gui();
    // Only adjust_size is called here, so gaps elsewhere in the table do not matter to this check.
    if (g == nullptr || g->adjust_size == nullptr) {
        return v;
    }
    std::uint32_t w = width;
    std::uint32_t h = height;
    // Refusing the requested size is allowed and ends the check; only an answer the plug-in gave
    // itself is held against it.
    if (!g->adjust_size(instance.plugin(), &w, &h)) {
        return v;
    }
    std::uint32_t w2 = w;
    std::uint32_t h2 = h;
    // An adjusted size must be one the plug-in keeps. If 805x600 becomes 800x600, asking for
    // 800x600 has to give 800x600 again.
    if (!g->adjust_size(instance.plugin(), &w2, &h2)) {
        v.push_back("adjust_size refused its own answer");
    } else if (w2 != w || h2 != h) {
        v.push_back("adjust_size of " + format_uint(w) + "x" + format_uint(h) + " gave " +
                    format_uint(w2) + "x" + format_uint(h2));
    }
    return v;
}

Violations check_all(PluginInstance& instance) {
    Violations v;
    // The braced list runs the checks from left to right, and all of them finish before the first
    // result is joined. The state round trips therefore follow the audio port check and meet the
    // configuration it left selected. The second round trip passes a chunk limit of 1.
    // check_gui_adjust_size is not in the list, as it needs a size from its caller.
    for (Violations part :
         {check_descriptor(instance.descriptor()), check_extension_tables(instance),
          check_params(instance), check_audio_ports(instance), check_note_ports(instance),
          check_remote_controls(instance), check_state_round_trip(instance),
          check_state_round_trip(instance, 1)}) {
        v.insert(v.end(), part.begin(), part.end());
    }
    return v;
}

} // namespace veska::host
