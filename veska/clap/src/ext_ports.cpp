// Audio ports, audio-port configurations, note ports, latency, tail, render and remote controls.
// Their answers come straight from the bus layouts, the cached parameter descriptions and a few
// instance fields; none is guarded, none enters a busy region, all run on the main thread.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "veska/clap/extensions.hpp"
#include "veska/clap/instance.hpp"

namespace veska {

namespace {

// Describes the instance's ports and pages to the host and holds the lookup that hands out the
// extension tables. Port queries go from the bus layouts through selected_layout_ to one current
// layout; ports_config_select changes that index, so later port queries answer for another layout.
// Remote-control pages are rebuilt from the parameter descriptions on each query. Latency and tail
// are plain reads, while render_set stores the process mode. copy_text fills the fixed name
// buffers here and in the parameters extension.
const std::vector<BusLayout>& layouts_of(const ClapInstance& self) noexcept {
    return self.plugin_export_.bus_layouts;
}

// 0 with fewer than two layouts, otherwise the selection limited to the last layout.
std::size_t selected_layout(const ClapInstance& self) noexcept {
    const std::size_t n = layouts_of(self).size();
    // With no layouts at all, the 0 returned here is not a usable index, so callers must check for
    // an empty list first, as current_layout does.
    if (n < 2) {
        return 0;
    }
    // With three layouts a stored 7 yields 2, so current_layout can index without a further check.
    // Relaxed order is enough because the number stands alone and announces no other data.
    return std::min<std::size_t>(self.selected_layout_.load(std::memory_order_relaxed), n - 1);
}

// Points into the instance's own layout list; the caller must not free it. Null means the plugin
// declares no layout, and the port queries then report no ports.
const BusLayout* current_layout(const ClapInstance& self) noexcept {
    const auto& layouts = layouts_of(self);
    return layouts.empty() ? nullptr : &layouts[selected_layout(self)];
}

const char* port_type(const Bus& bus) noexcept {
    switch (bus.channels) {
    case ChannelKind::Mono:
        return CLAP_PORT_MONO;
    case ChannelKind::Stereo:
        return CLAP_PORT_STEREO;
    // A bus given as a bare channel count has no named CLAP type, so the host gets null here and
    // relies on channel_count.
    case ChannelKind::Count:
        break;
    }
    return nullptr;
}

// --- audio ports ---

std::uint32_t audio_ports_count(const clap_plugin_t* plugin, bool is_input) noexcept {
    const ClapInstance* self = ClapInstance::from(plugin);
    const BusLayout* layout = self != nullptr ? current_layout(*self) : nullptr;
    if (layout == nullptr) {
        return 0;
    }
    return static_cast<std::uint32_t>(is_input ? layout->inputs.size() : layout->outputs.size());
}

bool audio_ports_get(const clap_plugin_t* plugin, std::uint32_t index, bool is_input,
                     clap_audio_port_info_t* info) noexcept {
    const ClapInstance* self = ClapInstance::from(plugin);
    const BusLayout* layout = self != nullptr ? current_layout(*self) : nullptr;
    if (layout == nullptr || info == nullptr) {
        return false;
    }
    const std::vector<Bus>& buses = is_input ? layout->inputs : layout->outputs;
    if (index >= buses.size()) {
        return false;
    }
    const Bus& bus = buses[index];
    // The id is the position within one direction, so input 0 and output 0 share the id 0, and
    // after a layout change the same id can mean a different bus.
    info->id = index;
    copy_text(info->name, sizeof info->name, bus.name);
    info->flags = CLAP_AUDIO_PORT_SUPPORTS_64BITS | CLAP_AUDIO_PORT_PREFERS_64BITS;
    // CLAP allows a main port only at index 0, so the first bus in each direction of a layout is
    // its main one.
    if (index == 0) {
        info->flags |= CLAP_AUDIO_PORT_IS_MAIN;
    }
    info->channel_count = bus.channel_count();
    info->port_type = port_type(bus);
    // No pair is named, so the host is not invited to use one buffer for input and output.
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}

// --- audio-port configurations ---

std::uint32_t ports_config_count(const clap_plugin_t* plugin) noexcept {
    const ClapInstance* self = ClapInstance::from(plugin);
    return self != nullptr ? static_cast<std::uint32_t>(layouts_of(*self).size()) : 0;
}

bool ports_config_get(const clap_plugin_t* plugin, std::uint32_t index,
                      clap_audio_ports_config_t* config) noexcept {
    const ClapInstance* self = ClapInstance::from(plugin);
    if (self == nullptr || config == nullptr || index >= layouts_of(*self).size()) {
        return false;
    }
    const BusLayout& layout = layouts_of(*self)[index];
    // ports_config_select takes this id back as an index into the same list, so the two must stay
    // equal.
    config->id = index;
    const std::string name = std::to_string(layout.input_channels()) + " in / " +
                             std::to_string(layout.output_channels()) + " out";
    copy_text(config->name, sizeof config->name, name);
    config->input_port_count = static_cast<std::uint32_t>(layout.inputs.size());
    config->output_port_count = static_cast<std::uint32_t>(layout.outputs.size());
    // The main bus is the first one. Every read of element 0 below is guarded by the same
    // emptiness test, because a layout may have no inputs, as with an instrument, or no outputs.
    config->has_main_input = !layout.inputs.empty();
    config->main_input_channel_count = layout.inputs.empty() ? 0 : layout.inputs[0].channel_count();
    config->main_input_port_type = layout.inputs.empty() ? nullptr : port_type(layout.inputs[0]);
    config->has_main_output = !layout.outputs.empty();
    config->main_output_channel_count =
        layout.outputs.empty() ? 0 : layout.outputs[0].channel_count();
    config->main_output_port_type = layout.outputs.empty() ? nullptr : port_type(layout.outputs[0]);
    return true;
}

bool ports_config_select(const clap_plugin_t* plugin, clap_id config_id) noexcept {
    ClapInstance* self = ClapInstance::from(plugin);
    if (self == nullptr || config_id >= layouts_of(*self).size()) {
        return false;
    }
    // The change shows at the next port query. The range was checked above, so a refused id leaves
    // the old selection in place.
    self->selected_layout_.store(config_id, std::memory_order_relaxed);
    return true;
}

// --- note ports ---

std::uint32_t note_ports_count(const clap_plugin_t* plugin, bool is_input) noexcept {
    const ClapInstance* self = ClapInstance::from(plugin);
    if (self == nullptr) {
        return 0;
    }
    return is_input ? self->info_.note_input_ports : self->info_.note_output_ports;
}

bool note_ports_get(const clap_plugin_t* plugin, std::uint32_t index, bool /*is_input*/,
                    clap_note_port_info_t* info) noexcept {
    if (ClapInstance::from(plugin) == nullptr || info == nullptr || index != 0) {
        return false;
    }
    info->id = 0;
    info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
    info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
    copy_text(info->name, sizeof info->name, "Note Input");
    return true;
}

// --- latency, tail, render ---

std::uint32_t latency_get(const clap_plugin_t* plugin) noexcept {
    const ClapInstance* self = ClapInstance::from(plugin);
    return self != nullptr ? self->latency_.load(std::memory_order_relaxed) : 0;
}

std::uint32_t tail_get(const clap_plugin_t* plugin) noexcept {
    const ClapInstance* self = ClapInstance::from(plugin);
    return self != nullptr ? self->tail_.load(std::memory_order_relaxed) : 0;
}

bool render_has_hard_realtime_requirement(const clap_plugin_t*) noexcept { return false; }

bool render_set(const clap_plugin_t* plugin, clap_plugin_render_mode mode) noexcept {
    ClapInstance* self = ClapInstance::from(plugin);
    if (self == nullptr) {
        return false;
    }
    // Every mode other than offline counts as realtime, including values this code does not know,
    // so the call succeeds for any valid instance.
    const auto value = mode == CLAP_RENDER_OFFLINE ? ProcessMode::Offline : ProcessMode::Realtime;
    self->process_mode_.store(static_cast<std::uint8_t>(value), std::memory_order_relaxed);
    return true;
}

// --- remote controls ---

struct Page {
    // A view into the ParamInfo it came from, so a page must not outlive the descriptions.
    std::string_view group;
    std::vector<clap_id> ids;
    std::uint32_t ordinal = 0; // pages of the same group before this one
};

// Sorts parameters into pages by group, in the order the groups first appear. Ten parameters of
// one group make a page of eight with ordinal 0 and a page of two with ordinal 1, even when other
// groups' parameters lie between them. Ungrouped, hidden and read-only parameters get no slot.
std::vector<Page> build_pages(const std::vector<ParamInfo>& infos) {
    std::vector<Page> pages;
    for (const ParamInfo& info : infos) {
        if (info.group.empty() ||
            (info.flags & (ParamFlags::HIDDEN | ParamFlags::READ_ONLY)) != 0) {
            continue;
        }
        Page* target = nullptr;
        std::uint32_t same_group = 0;
        // Runs to the end without stopping early: target must be the group's last page, the only
        // one that may have room, and same_group must count them all to serve as the next ordinal.
        for (Page& p : pages) {
            if (p.group == info.group) {
                ++same_group;
                target = &p;
            }
        }
        if (target == nullptr || target->ids.size() >= CLAP_REMOTE_CONTROLS_COUNT) {
            pages.push_back(Page{info.group, {}, same_group});
            // push_back may move the pages, which makes older pointers into the vector invalid, so
            // target is fetched anew.
            target = &pages.back();
        }
        target->ids.push_back(info.id);
    }
    return pages;
}

// Hashes the group name and then the ordinal. The id depends on these two alone, so it stays the
// same when other groups come or go. Without the ordinal, two pages of one group would share an
// id. Unsigned arithmetic wraps by definition; changing a constant or the byte order changes the
// ids hosts may have remembered.
std::uint32_t page_id(std::string_view group, std::uint32_t ordinal) noexcept {
    constexpr std::uint32_t prime = 0x01000193;
    std::uint32_t h = 0x811C9DC5;
    for (char c : group) {
        // The cast keeps bytes above 0x7F from being sign-extended where char is signed, which
        // would give other ids on other platforms.
        h = (h ^ static_cast<std::uint8_t>(c)) * prime;
    }
    for (int i = 0; i < 3; ++i) {
        h = (h ^ ((ordinal >> (8 * i)) & 0xFF)) * prime;
    }
    h = (h ^ (ordinal >> 24)) * 0x46A747C3u;
    return h;
}

std::uint32_t remote_controls_count(const clap_plugin_t* plugin) noexcept {
    const ClapInstance* self = ClapInstance::from(plugin);
    if (self == nullptr) {
        return 0;
    }
    // Building pages allocates, and an exception leaving a noexcept function would end the host
    // process. A failure therefore reads as no pages.
    try {
        return static_cast<std::uint32_t>(build_pages(self->param_infos_).size());
    } catch (...) {
        return 0;
    }
}

bool remote_controls_get(const clap_plugin_t* plugin, std::uint32_t page_index,
                         clap_remote_controls_page_t* page) noexcept {
    const ClapInstance* self = ClapInstance::from(plugin);
    if (self == nullptr || page == nullptr) {
        return false;
    }
    try {
        // Built from the same descriptions as in remote_controls_count, so indices below that
        // count are valid here.
        const std::vector<Page> pages = build_pages(self->param_infos_);
        if (page_index >= pages.size()) {
            return false;
        }
        const Page& p = pages[page_index];
        const std::size_t slash = p.group.find('/');
        // Splits at the first slash only: "Osc/1/Pitch" gives section "Osc" and page "1/Pitch".
        // Without a slash the whole group serves as both.
        const std::string_view section = slash == std::string_view::npos ? p.group : p.group.substr(0, slash);
        const std::string_view name = slash == std::string_view::npos ? p.group : p.group.substr(slash + 1);
        copy_text(page->section_name, sizeof page->section_name, section);
        copy_text(page->page_name, sizeof page->page_name, name);
        page->page_id = page_id(p.group, p.ordinal);
        for (std::size_t i = 0; i < CLAP_REMOTE_CONTROLS_COUNT; ++i) {
            // All slots are written, because the host reads the full array; the unused ones carry
            // the invalid id.
            page->param_ids[i] = i < p.ids.size() ? p.ids[i] : CLAP_INVALID_ID;
        }
        page->is_for_preset = false;
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

const clap_plugin_audio_ports_t AUDIO_PORTS_EXTENSION = {audio_ports_count, audio_ports_get};
const clap_plugin_audio_ports_config_t AUDIO_PORTS_CONFIG_EXTENSION = {
    ports_config_count, ports_config_get, ports_config_select};
const clap_plugin_note_ports_t NOTE_PORTS_EXTENSION = {note_ports_count, note_ports_get};
const clap_plugin_latency_t LATENCY_EXTENSION = {latency_get};
const clap_plugin_tail_t TAIL_EXTENSION = {tail_get};
const clap_plugin_render_t RENDER_EXTENSION = {render_has_hard_realtime_requirement, render_set};
const clap_plugin_remote_controls_t REMOTE_CONTROLS_EXTENSION = {remote_controls_count,
                                                                 remote_controls_get};

void copy_text(char* buffer, std::size_t capacity, std::string_view text) noexcept {
    if (buffer == nullptr || capacity == 0) {
        return;
    }
    // Clearing the whole buffer supplies the terminator and leaves no old bytes behind the text.
    // The text must therefore not lie in the buffer itself.
    std::memset(buffer, 0, capacity);
    // One byte is kept for the terminator. Cutting "aéb", four bytes in UTF-8, to capacity 3
    // starts with n = 2, which falls inside the é; the loop steps back to 1 and the result is "a".
    std::size_t n = std::min(text.size(), capacity - 1);
    // Move back to a character boundary: a byte that is not a continuation byte, or the end.
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) {
        --n;
    }
    // An empty text may have a null data pointer, which memcpy must not see even for 0 bytes.
    if (n > 0) {
        std::memcpy(buffer, text.data(), n);
    }
}

// Answers with a table of static lifetime, or null for an unknown id. The id must not be null,
// since strcmp reads it. Compat ids lead to the same table as their current names. With fewer than
// two layouts the configuration entry holds null, so the host sees that extension as unsupported,
// in line with selected_layout, which then has nothing to choose.
const void* find_extension(const ClapInstance& self, const char* id) noexcept {
    struct Entry {
        const char* id;
        const void* table;
    };
    const Entry entries[] = {
        {CLAP_EXT_PARAMS, &PARAMS_EXTENSION},
        {CLAP_EXT_STATE, &STATE_EXTENSION},
        {CLAP_EXT_LATENCY, &LATENCY_EXTENSION},
        {CLAP_EXT_TAIL, &TAIL_EXTENSION},
        {CLAP_EXT_AUDIO_PORTS, &AUDIO_PORTS_EXTENSION},
        {CLAP_EXT_AUDIO_PORTS_CONFIG,
         layouts_of(self).size() >= 2 ? &AUDIO_PORTS_CONFIG_EXTENSION : nullptr},
        {CLAP_EXT_NOTE_PORTS, &NOTE_PORTS_EXTENSION},
        {CLAP_EXT_RENDER, &RENDER_EXTENSION},
        {CLAP_EXT_REMOTE_CONTROLS, &REMOTE_CONTROLS_EXTENSION},
        {CLAP_EXT_REMOTE_CONTROLS_COMPAT, &REMOTE_CONTROLS_EXTENSION},
        {CLAP_EXT_PRESET_LOAD, &PRESET_LOAD_EXTENSION},
        {CLAP_EXT_PRESET_LOAD_COMPAT, &PRESET_LOAD_EXTENSION},
        {CLAP_EXT_GUI, &GUI_EXTENSION},
    };
    for (const Entry& e : entries) {
        if (std::strcmp(id, e.id) == 0) {
            return e.table;
        }
    }
    return nullptr;
}

} // namespace veska
