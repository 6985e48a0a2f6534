// Writes a PNG of Torvellin's editor in a chosen state, for looking at the editor without a host:
//
//   torvellin-editor-shot OUT.png [--scale S] [--zoom PERCENT] [--compact] [--mono] [--sum-diff]
//                         [--meter OFFSET=VALUE]... [--pitch-track] [--attack-bypass]
//                         [--set "PARAMETER NAME=PLAIN"]...
//
// OFFSET is a meter offset from METER_ID_BASE (decimal or 0x hex); PLAIN is a plain value (an
// enumeration's index). A developer's tool; it is not installed.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor_render.hpp"
#include "veska/core/png_writer.hpp"
#include "veska/params/param_info.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: torvellin-editor-shot OUT.png [options]\n");
        return 2;
    }
    torvellin::testing::EditorShotOptions o;
    bool pitch_track = false;
    bool attack_bypass = false;
    std::vector<std::pair<std::string, double>> settings;
    for (int i = 2; i < argc; ++i) {
        const std::string_view a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : "0"; };
        if (a == "--scale") {
            o.scale = std::strtof(next(), nullptr);
        } else if (a == "--zoom") {
            o.stored_zoom_percent = static_cast<std::uint32_t>(std::strtoul(next(), nullptr, 10));
        } else if (a == "--compact") {
            o.compact = true;
        } else if (a == "--mono") {
            o.mono_layout = true;
        } else if (a == "--sum-diff") {
            o.sum_difference = true;
        } else if (a == "--pitch-track") {
            pitch_track = true;
        } else if (a == "--attack-bypass") {
            attack_bypass = true;
        } else if (a == "--meter" || a == "--set") {
            // KEY=VALUE; the last '=' splits, so a parameter's name may hold one.
            const std::string arg = next();
            const auto eq = arg.rfind('=');
            if (eq == std::string::npos) {
                std::fprintf(stderr, "%.*s wants KEY=VALUE\n", static_cast<int>(a.size()),
                             a.data());
                return 2;
            }
            const std::string key = arg.substr(0, eq);
            const char* value = arg.c_str() + eq + 1;
            if (a == "--set") {
                settings.emplace_back(key, std::strtod(value, nullptr));
                continue;
            }
            const auto offset = std::strtoul(key.c_str(), nullptr, 0);
            o.meters[veska::METER_ID_BASE + static_cast<std::uint32_t>(offset)] =
                std::strtof(value, nullptr);
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    o.adjust = [&](torvellin::TorvellinParams& p) {
        if (pitch_track) {
            p.filter_pitch_track.store_normalized(1.0);
        }
        if (attack_bypass) {
            p.attack_mode_l.store_normalized(1.0);
            p.attack_mode_r.store_normalized(1.0);
        }
        for (const auto& [name, plain] : settings) {
            for (const veska::ParamInfo& info : p.param_infos()) {
                if (info.name == name) {
                    p.set_plain(info.id, plain);
                }
            }
        }
    };
    try {
        const auto shot = torvellin::testing::render_editor(o);
        if (!shot) {
            std::fprintf(stderr, "no GPU for the off-screen render\n");
            return 1;
        }
        veska::write_png(argv[1], shot->rgba, shot->width, shot->height);
        std::printf("%s: %u x %u\n", argv[1], shot->width, shot->height);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
