/*
 * Builds a line-based text report of a CLAP library: its version, each plug-in's descriptor, and
 * the parameters and ports of those that can be created and initialized. describe_library makes a
 * fresh host and instance for each plug-in and passes the instance to describe_instance, which
 * never activates it. Failures are written into the text and, at library level, also clear the ok
 * flag, while the walk goes on to the next plug-in.
 */
#include "veska_host/plugin_report.hpp"

#include <memory>

#include "veska_host/host_error.hpp"
#include "veska_host/plugin_instance.hpp"
#include "veska_host/plugin_library.hpp"
#include "veska_host/test_host.hpp"
#include "veska_host/text.hpp"

namespace veska::host {

namespace {

struct FlagName {
    std::uint32_t bit;
    const char* name;
};

// Table order is the order of names in the output. A bit with no entry here is not lost, since
// flag_names prints it as hex.
constexpr FlagName PARAM_FLAGS[] = {
    {CLAP_PARAM_IS_STEPPED, "stepped"},
    {CLAP_PARAM_IS_PERIODIC, "periodic"},
    {CLAP_PARAM_IS_HIDDEN, "hidden"},
    {CLAP_PARAM_IS_READONLY, "readonly"},
    {CLAP_PARAM_IS_BYPASS, "bypass"},
    {CLAP_PARAM_IS_AUTOMATABLE, "automatable"},
    {CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID, "automatable-per-note-id"},
    {CLAP_PARAM_IS_AUTOMATABLE_PER_KEY, "automatable-per-key"},
    {CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL, "automatable-per-channel"},
    {CLAP_PARAM_IS_AUTOMATABLE_PER_PORT, "automatable-per-port"},
    {CLAP_PARAM_IS_MODULATABLE, "modulatable"},
    {CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID, "modulatable-per-note-id"},
    {CLAP_PARAM_IS_MODULATABLE_PER_KEY, "modulatable-per-key"},
    {CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL, "modulatable-per-channel"},
    {CLAP_PARAM_IS_MODULATABLE_PER_PORT, "modulatable-per-port"},
    {CLAP_PARAM_REQUIRES_PROCESS, "requires-process"},
    {CLAP_PARAM_IS_ENUM, "enum"},
};

constexpr FlagName AUDIO_PORT_FLAGS[] = {
    {CLAP_AUDIO_PORT_IS_MAIN, "main"},
    {CLAP_AUDIO_PORT_SUPPORTS_64BITS, "supports-64bit"},
    {CLAP_AUDIO_PORT_PREFERS_64BITS, "prefers-64bit"},
    {CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE, "requires-common-sample-size"},
};

// Joins the names of the set bits with spaces and appends leftover bits as one hex number. For
// audio-port flags 0x13 the loop adds "main" and "supports-64bit" and leaves 0x10, which is
// formatted last. Flags of 0 give "none".
template <std::size_t N> std::string flag_names(std::uint32_t flags, const FlagName (&names)[N]) {
    std::string out;
    std::uint32_t rest = flags;
    for (const FlagName& f : names) {
        if ((flags & f.bit) != 0) {
            out += out.empty() ? "" : " ";
            out += f.name;
            rest &= ~f.bit;
        }
    }
    if (rest != 0) {
        out += out.empty() ? "" : " ";
        out += format_hex(rest);
    }
    return out.empty() ? "none" : out;
}

// A null pointer prints as a bare <null> that skips quoted(), while an empty string still goes
// through it, so the two stay distinct.
std::string text_or_null(const char* text) {
    return text == nullptr ? "<null>" : quoted(text);
}

// Lists inputs before outputs. The printed index is the position among the ports the plug-in
// described, since audio_port_infos() drops those it failed to describe.
void describe_ports(const PluginInstance& instance, const std::string& indent, std::string& out) {
    for (const bool is_input : {true, false}) {
        const std::vector<clap_audio_port_info_t> ports = instance.audio_port_infos(is_input);
        for (std::size_t i = 0; i < ports.size(); ++i) {
            const clap_audio_port_info_t& p = ports[i];
            out += indent + (is_input ? "in[" : "out[") + format_uint(i) + "]";
            out += " id=" + format_uint(p.id);
            // The name is a fixed-size character array inside the struct, so it goes through
            // fixed_text. The port type further down is a pointer, hence its separate null check.
            out += " name=" + quoted(fixed_text(p.name));
            out += " channels=" + format_uint(p.channel_count);
            out += " flags=" + format_hex(p.flags) + " (" + audio_port_flag_names(p.flags) + ")";
            out +=
                " type=" + (p.port_type == nullptr ? std::string("<null>") : quoted(p.port_type));
            // CLAP_INVALID_ID is the marker for no pairing, so it is printed as a word and not as
            // a large number.
            out += " in-place-pair=" + (p.in_place_pair == CLAP_INVALID_ID
                                            ? std::string("none")
                                            : format_uint(p.in_place_pair));
            out += "\n";
        }
    }
}

} // namespace

std::string param_flag_names(std::uint32_t flags) {
    return flag_names(flags, PARAM_FLAGS);
}

std::string audio_port_flag_names(std::uint32_t flags) {
    return flag_names(flags, AUDIO_PORT_FLAGS);
}

// Expects an instance whose init succeeded. It is not read-only: it selects audio-port
// configurations in turn, so the caller's earlier selection may be replaced.
std::string describe_instance(PluginInstance& instance) {
    std::string out;
    const std::vector<clap_param_info_t> params = instance.param_infos();
    out += "  params: " + format_uint(params.size()) + "\n";
    for (const clap_param_info_t& p : params) {
        out += "    param id=" + format_hex(p.id);
        out += " name=" + quoted(fixed_text(p.name));
        out += " module=" + quoted(fixed_text(p.module));
        out += " min=" + format_double(p.min_value);
        out += " max=" + format_double(p.max_value);
        out += " default=" + format_double(p.default_value);
        out += " flags=" + format_hex(p.flags) + " (" + param_flag_names(p.flags) + ")";
        std::optional<std::string> text;
        try {
            text = instance.value_to_text(p.id, p.default_value);
        } catch (const HostError&) {
            text = std::nullopt;
        }
        out += " default-text=" + (text.has_value() ? quoted(*text) : std::string("<none>"));
        out += "\n";
    }

    const std::vector<clap_audio_ports_config_t> configs = instance.audio_ports_configs();
    // Tests for the extension, not for a non-empty list. A plug-in with the extension but no
    // configurations prints a count of 0 and does not fall through to the plain audio-ports
    // section.
    if (instance.audio_ports_config() != nullptr) {
        out += "  audio-ports-configs: " + format_uint(configs.size()) + "\n";
        for (const clap_audio_ports_config_t& c : configs) {
            out += "    config id=" + format_uint(c.id);
            out += " name=" + quoted(fixed_text(c.name));
            out += " inputs=" + format_uint(c.input_port_count);
            out += " outputs=" + format_uint(c.output_port_count);
            out += " main-in=" + (c.has_main_input ? format_uint(c.main_input_channel_count) + "/" +
                                                         text_or_null(c.main_input_port_type)
                                                   : std::string("none"));
            out +=
                " main-out=" + (c.has_main_output ? format_uint(c.main_output_channel_count) + "/" +
                                                        text_or_null(c.main_output_port_type)
                                                  : std::string("none"));
            out += "\n";
            // Each configuration has its own port layout, so it must be selected before
            // describe_ports asks for the ports. If selection fails, the ports are skipped, as
            // they would belong to another configuration.
            if (!instance.select_audio_ports_config(c.id)) {
                out += "      select: failed\n";
                continue;
            }
            describe_ports(instance, "      ", out);
        }
        // Goes back to the first listed configuration so that the instance is not left on the last
        // one described. The answer is ignored.
        if (!configs.empty()) {
            instance.select_audio_ports_config(configs.front().id);
        }
    } else if (instance.audio_ports() != nullptr) {
        out += "  audio-ports:\n";
        describe_ports(instance, "    ", out);
    } else {
        out += "  audio-ports: <none>\n";
    }

    if (instance.note_ports() == nullptr) {
        out += "  note-ports: <none>\n";
    } else {
        out += "  note-ports:\n";
        for (const bool is_input : {true, false}) {
            const std::vector<clap_note_port_info_t> ports = instance.note_port_infos(is_input);
            for (std::size_t i = 0; i < ports.size(); ++i) {
                const clap_note_port_info_t& n = ports[i];
                out += std::string("    ") + (is_input ? "in[" : "out[") + format_uint(i) + "]";
                out += " id=" + format_uint(n.id);
                out += " name=" + quoted(fixed_text(n.name));
                out += " dialects=" + format_hex(n.supported_dialects);
                out += " preferred=" + format_hex(n.preferred_dialect);
                out += "\n";
            }
        }
    }
    return out;
}

// The ok flag is an output: it starts true and turns false for a missing factory, a null
// descriptor, a null id, or a failed create or init. Problems inside describe_instance appear in
// the text but do not change it.
std::string describe_library(const PluginLibrary& library, bool& ok) {
    ok = true;
    std::string out;
    const clap_version_t v = library.clap_version();
    out += "clap-version: " + format_uint(v.major) + "." + format_uint(v.minor) + "." +
           format_uint(v.revision) + "\n";
    if (library.plugin_factory() == nullptr) {
        out += "plugin-factory: <none>\n";
        ok = false;
        return out;
    }
    const std::vector<const clap_plugin_descriptor_t*> descriptors = library.descriptors();
    out += "plugins: " + format_uint(descriptors.size()) + "\n";
    for (std::size_t i = 0; i < descriptors.size(); ++i) {
        const clap_plugin_descriptor_t* d = descriptors[i];
        out += "plugin[" + format_uint(i) + "]:\n";
        // descriptors() keeps null entries, so the index printed above still matches the factory's
        // own numbering.
        if (d == nullptr) {
            out += "  descriptor: <null>\n";
            ok = false;
            continue;
        }
        out += "  id: " + text_or_null(d->id) + "\n";
        out += "  name: " + text_or_null(d->name) + "\n";
        out += "  vendor: " + text_or_null(d->vendor) + "\n";
        out += "  url: " + text_or_null(d->url) + "\n";
        out += "  manual-url: " + text_or_null(d->manual_url) + "\n";
        out += "  support-url: " + text_or_null(d->support_url) + "\n";
        out += "  version: " + text_or_null(d->version) + "\n";
        out += "  description: " + text_or_null(d->description) + "\n";
        out += "  features:";
        // The feature list is an array of pointers ended by a null. A null array is treated like
        // an empty one.
        for (std::size_t f = 0; d->features != nullptr && d->features[f] != nullptr; ++f) {
            out += " " + quoted(d->features[f]);
        }
        out += "\n";
        // Without an id nothing can be created, but the other descriptor fields have already been
        // printed.
        if (d->id == nullptr) {
            ok = false;
            continue;
        }
        // The host is declared before the instance so that it is destroyed after it. The plug-in
        // may call its host until its own destroy returns, also when the loop leaves early through
        // continue.
        TestHost host;
        std::unique_ptr<PluginInstance> instance = PluginInstance::try_create(library, host, d->id);
        if (instance == nullptr) {
            out += "  create: failed\n";
            ok = false;
            continue;
        }
        if (!instance->init()) {
            out += "  init: failed\n";
            ok = false;
            continue;
        }
        out += describe_instance(*instance);
    }
    return out;
}

} // namespace veska::host
