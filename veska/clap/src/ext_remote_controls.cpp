// The CLAP remote-controls extension: pages of up to eight parameters, built afresh on every call
// from the cached descriptions in declaration order. A parameter without a group, hidden or
// read-only, is on no page; a group with more than eight continues on a further page after the
// pages opened so far. Main thread, unguarded; a failure to build the pages answers none.

#include <string_view>
#include <vector>

#include "veska/clap/extensions.hpp"
#include "veska/clap/instance.hpp"

namespace veska {

namespace {

struct Page {
    std::string_view group;
    std::vector<clap_id> ids;
    std::uint32_t ordinal = 0; // pages of the same group before this one
};

std::vector<Page> build_pages(std::span<const ParamInfo> infos) {
    std::vector<Page> pages;
    for (const ParamInfo& info : infos) {
        if (info.group.empty() ||
            (info.flags & (ParamFlags::HIDDEN | ParamFlags::READ_ONLY)) != 0) {
            continue;
        }
        Page* target = nullptr;
        std::uint32_t same_group = 0;
        for (Page& p : pages) {
            if (p.group == info.group) {
                ++same_group;
                target = &p;
            }
        }
        if (target == nullptr || target->ids.size() >= CLAP_REMOTE_CONTROLS_COUNT) {
            pages.push_back(Page{info.group, {}, same_group});
            target = &pages.back();
        }
        target->ids.push_back(info.id);
    }
    return pages;
}

// FNV-1a 32 of the group, continued with the ordinal's three low bytes; its high byte goes in
// with another multiplier, so pages of one group get distinct, stable ids.
std::uint32_t page_id(std::string_view group, std::uint32_t ordinal) noexcept {
    constexpr std::uint32_t prime = 0x01000193;
    std::uint32_t h = 0x811C9DC5;
    for (char c : group) {
        h = (h ^ static_cast<std::uint8_t>(c)) * prime;
    }
    for (int i = 0; i < 3; ++i) {
        h = (h ^ ((ordinal >> (8 * i)) & 0xFF)) * prime;
    }
    h = (h ^ (ordinal >> 24)) * 0x46A747C3u;
    return h;
}

std::uint32_t remote_controls_count(const clap_plugin_t* plugin) noexcept {
    return with_instance(plugin, std::uint32_t{0}, [](const ClapInstance& self) -> std::uint32_t {
        try {
            return static_cast<std::uint32_t>(build_pages(self.param_infos()).size());
        } catch (...) {
            return 0;
        }
    });
}

void fill_page(const Page& p, clap_remote_controls_page_t& page) noexcept {
    const std::size_t slash = p.group.find('/');
    const std::string_view section =
        slash == std::string_view::npos ? p.group : p.group.substr(0, slash);
    const std::string_view name =
        slash == std::string_view::npos ? p.group : p.group.substr(slash + 1);
    copy_text(page.section_name, sizeof page.section_name, section);
    copy_text(page.page_name, sizeof page.page_name, name);
    page.page_id = page_id(p.group, p.ordinal);
    for (std::size_t i = 0; i < CLAP_REMOTE_CONTROLS_COUNT; ++i) {
        page.param_ids[i] = i < p.ids.size() ? p.ids[i] : CLAP_INVALID_ID;
    }
    page.is_for_preset = false;
}

bool remote_controls_get(const clap_plugin_t* plugin, std::uint32_t page_index,
                         clap_remote_controls_page_t* page) noexcept {
    return with_instance(plugin, false, [&](const ClapInstance& self) {
        if (page == nullptr) {
            return false;
        }
        try {
            const std::vector<Page> pages = build_pages(self.param_infos());
            if (page_index >= pages.size()) {
                return false;
            }
            fill_page(pages[page_index], *page);
            return true;
        } catch (...) {
            return false;
        }
    });
}

} // namespace

const clap_plugin_remote_controls_t REMOTE_CONTROLS_EXTENSION = {remote_controls_count,
                                                                 remote_controls_get};

} // namespace veska
