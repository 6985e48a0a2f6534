// Draws Torvellin's editor background, "torvellin:bg": one channel strip at twice its logical
// size (1521 x 1285, opaque RGB), with every frame, caption, scale and legend of the strip. It
// reads the same tables the editor places its controls by (torvellin/gui/strip_layout.hpp), so a
// control moved there takes its caption along.
//
// Usage: background_gen OUTPUT_PNG FONT_FOLDER
// FONT_FOLDER holds Debian's unhinted Roboto Condensed faces. Everything is deterministic: fixed
// geometry, unhinted outlines, and a fixed-seed generator for the brushed texture.
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "torvellin/gui/strip_layout.hpp"

namespace {

using namespace torvellin;

constexpr double PI = 3.14159265358979323846;
constexpr double PICTURE_SCALE = 2.0; // picture pixels per logical pixel

struct Rgb {
    double r, g, b;
};

constexpr Rgb PANEL_TOP{0.165, 0.169, 0.180};
constexpr Rgb PANEL_BOTTOM{0.122, 0.125, 0.133};
constexpr Rgb SECTION_FILL{0.106, 0.110, 0.118};
constexpr Rgb CAPTION{0.86, 0.87, 0.90};
constexpr Rgb LEGEND{0.62, 0.65, 0.70};
constexpr Rgb TITLE{0.55, 0.66, 0.80};
constexpr Rgb TICK{0.55, 0.57, 0.62};

// xorshift64*: the same sequence on every machine.
struct Rng {
    std::uint64_t s;
    double next() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return static_cast<double>((s * 0x2545F4914F6CDD1DULL) >> 11) / 9007199254740992.0;
    }
};

void set_rgb(cairo_t* cr, Rgb c, double alpha = 1.0) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

// The three faces the picture uses, loaded from their files (not through fontconfig), so the
// picture does not depend on what the build machine has configured.
struct Fonts {
    FT_Library library = nullptr;
    FT_Face faces[3] = {nullptr, nullptr, nullptr};
    cairo_font_face_t* cairo_faces[3] = {nullptr, nullptr, nullptr};

    bool load(const std::string& dir) {
        if (FT_Init_FreeType(&library) != 0) {
            return false;
        }
        const char* files[3] = {"RobotoCondensed-Regular.ttf", "RobotoCondensed-Medium.ttf",
                                "RobotoCondensed-Bold.ttf"};
        for (int i = 0; i < 3; ++i) {
            const std::string path = dir + "/" + files[i];
            if (FT_New_Face(library, path.c_str(), 0, &faces[i]) != 0) {
                std::fprintf(stderr, "background_gen: cannot read %s\n", path.c_str());
                return false;
            }
            cairo_faces[i] = cairo_ft_font_face_create_for_ft_face(faces[i], 0);
        }
        return true;
    }
    ~Fonts() {
        for (int i = 0; i < 3; ++i) {
            if (cairo_faces[i] != nullptr) {
                cairo_font_face_destroy(cairo_faces[i]);
            }
            if (faces[i] != nullptr) {
                FT_Done_Face(faces[i]);
            }
        }
        if (library != nullptr) {
            FT_Done_FreeType(library);
        }
    }
};

enum class Face { Regular = 0, Medium = 1, Bold = 2 };
enum class Anchor { Left, Centre, Right };

struct Text {
    Face face = Face::Medium;
    double size = 8.0;     // logical pixels
    double tracking = 0.0; // extra space after each character, logical pixels
    Rgb colour = CAPTION;
};

class Painter {
public:
    Painter(cairo_t* cr, const Fonts& fonts) : cr_(cr), fonts_(fonts) {
        cairo_font_options_t* o = cairo_font_options_create();
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
        cairo_set_font_options(cr_, o);
        cairo_font_options_destroy(o);
    }

    // One line of text whose vertical middle (of its capitals) is at y.
    void text(std::string_view s, double x, double y, Anchor anchor, const Text& t) {
        select(t);
        const double width = advance(s, t);
        const double cap = cap_height(t);
        double left = x;
        if (anchor == Anchor::Centre) {
            left = x - width / 2.0;
        } else if (anchor == Anchor::Right) {
            left = x - width;
        }
        const double baseline = y + cap / 2.0;
        // A faint highlight under the print, as if engraved into the metal.
        draw_run(s, left, baseline + 0.5, t, Rgb{0, 0, 0}, 0.55);
        draw_run(s, left, baseline, t, t.colour, 1.0);
    }

    // The same, turned a quarter counter-clockwise (reading upwards), centred at (x, y).
    void vertical_text(std::string_view s, double x, double y, const Text& t) {
        cairo_save(cr_);
        cairo_translate(cr_, x, y);
        cairo_rotate(cr_, -PI / 2.0);
        text(s, 0.0, 0.0, Anchor::Centre, t);
        cairo_restore(cr_);
    }

    double advance(std::string_view s, const Text& t) {
        select(t);
        double w = 0.0;
        for (char c : s) {
            const char one[2] = {c, '\0'};
            cairo_text_extents_t e;
            cairo_text_extents(cr_, one, &e);
            w += e.x_advance + t.tracking;
        }
        return s.empty() ? 0.0 : w - t.tracking;
    }

private:
    void select(const Text& t) {
        cairo_set_font_face(cr_, fonts_.cairo_faces[static_cast<int>(t.face)]);
        cairo_set_font_size(cr_, t.size / 0.711); // Roboto's capitals are 0.711 em high
    }
    double cap_height(const Text& t) const { return t.size; }
    void draw_run(std::string_view s, double x, double baseline, const Text& t, Rgb c, double a) {
        set_rgb(cr_, c, a);
        for (char ch : s) {
            const char one[2] = {ch, '\0'};
            cairo_move_to(cr_, x, baseline);
            cairo_show_text(cr_, one);
            cairo_text_extents_t e;
            cairo_text_extents(cr_, one, &e);
            x += e.x_advance + t.tracking;
        }
    }

    cairo_t* cr_;
    const Fonts& fonts_;
};

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -PI / 2.0, 0.0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0.0, PI / 2.0);
    cairo_arc(cr, x + r, y + h - r, r, PI / 2.0, PI);
    cairo_arc(cr, x + r, y + r, r, PI, 1.5 * PI);
    cairo_close_path(cr);
}

// The brushed panel: a vertical gradient with faint horizontal grain.
void panel(cairo_t* cr) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0.0, 0.0, 0.0, STRIP_HEIGHT);
    cairo_pattern_add_color_stop_rgb(p, 0.0, PANEL_TOP.r, PANEL_TOP.g, PANEL_TOP.b);
    cairo_pattern_add_color_stop_rgb(p, 1.0, PANEL_BOTTOM.r, PANEL_BOTTOM.g, PANEL_BOTTOM.b);
    cairo_rectangle(cr, 0.0, 0.0, STRIP_WIDTH, STRIP_HEIGHT);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    Rng rng{0x70725645ULL};
    cairo_set_line_width(cr, 0.5);
    for (double y = 0.25; y < STRIP_HEIGHT; y += 1.0) {
        const double a = 0.010 + 0.022 * rng.next();
        cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, a);
        cairo_move_to(cr, 0.0, y);
        cairo_line_to(cr, STRIP_WIDTH, y);
        cairo_stroke(cr);
    }
    // The seam between the two strips: a highlight on the left edge, a shadow on the right.
    cairo_set_line_width(cr, 1.0);
    cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 0.06);
    cairo_move_to(cr, 0.5, 0.0);
    cairo_line_to(cr, 0.5, STRIP_HEIGHT);
    cairo_stroke(cr);
    cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.6);
    cairo_move_to(cr, STRIP_WIDTH - 0.5, 0.0);
    cairo_line_to(cr, STRIP_WIDTH - 0.5, STRIP_HEIGHT);
    cairo_stroke(cr);
}

constexpr double SECTION_LEFT = 5.0;
constexpr double SECTION_RIGHT = STRIP_WIDTH - 6.0;

// A recessed plate with an engraved edge and its title in the upper right corner.
void section(cairo_t* cr, Painter& paint, const StripSection& s) {
    const double w = SECTION_RIGHT - SECTION_LEFT;
    const double h = s.bottom - s.top;
    rounded_rect(cr, SECTION_LEFT, s.top, w, h, 5.0);
    set_rgb(cr, SECTION_FILL, 0.55);
    cairo_fill(cr);
    rounded_rect(cr, SECTION_LEFT + 0.5, s.top + 1.0, w, h, 5.0);
    cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 0.07);
    cairo_set_line_width(cr, 0.75);
    cairo_stroke(cr);
    rounded_rect(cr, SECTION_LEFT, s.top, w, h, 5.0);
    cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.75);
    cairo_set_line_width(cr, 0.75);
    cairo_stroke(cr);

    const Text title{Face::Bold, 8.0, 1.6, TITLE};
    const double right = SECTION_RIGHT - 10.0;
    const double y = s.top + 12.0;
    paint.text(s.title, right, y, Anchor::Right, title);
    const double rule_end = right - paint.advance(s.title, title) - 6.0;
    cairo_set_line_width(cr, 0.75);
    set_rgb(cr, TITLE, 0.45);
    cairo_move_to(cr, rule_end - 70.0, y);
    cairo_line_to(cr, rule_end, y);
    cairo_stroke(cr);
}

// The switch picture's washer reaches 14.5 from the centre: the legends' ticks start outside it.
constexpr double SWITCH_LEGEND_STEP = 15.0;
constexpr double SWITCH_TICK_INNER = 15.5;
constexpr double SWITCH_TICK_OUTER = 18.0;
constexpr double SWITCH_LEGEND_GAP = 20.5;
constexpr double SWITCH_CAPTION_DROP = 30.0;
constexpr Text SWITCH_LEGEND{Face::Regular, 5.6, 0.25, LEGEND};

// The height of a switch's legend i: two positions stand at the ends, three at the ends and the
// middle.
double legend_y(const StripSwitch& w, std::uint32_t i) {
    if (w.positions == 2) {
        return w.y + (i == 0 ? -1.0 : 1.0) * SWITCH_LEGEND_STEP;
    }
    return w.y + (static_cast<double>(i) - 1.0) * SWITCH_LEGEND_STEP;
}

struct Box {
    double left, top, right, bottom;
    bool near(double x, double y, double margin) const {
        return x > left - margin && x < right + margin && y > top - margin && y < bottom + margin;
    }
};

// Where every switch legend's print lies, so that the pots' scales can leave room for it.
std::vector<Box> legend_boxes(Painter& paint) {
    std::vector<Box> out;
    for (const StripSwitch& w : STRIP_SWITCHES) {
        for (std::uint32_t i = 0; i < w.positions; ++i) {
            const double width = paint.advance(w.legends[i], SWITCH_LEGEND);
            const double x = w.x + (w.legends_left ? -1.0 : 1.0) * SWITCH_LEGEND_GAP;
            const double left = w.legends_left ? x - width : x;
            const double y = legend_y(w, i);
            out.push_back(
                {left, y - SWITCH_LEGEND.size / 2.0, left + width, y + SWITCH_LEGEND.size / 2.0});
        }
    }
    return out;
}

constexpr double POT_SCALE_START = -150.0; // degrees from straight up
constexpr double POT_SCALE_SPAN = 300.0;
constexpr double POT_TICK_INNER = 39.5;
constexpr double POT_TICK_OUTER = 42.5;
constexpr double POT_LEGEND_RADIUS = 47.5;
constexpr double POT_CAPTION_DROP = 56.0;

double screen_angle(double degrees_from_up) {
    return (degrees_from_up - 90.0) * PI / 180.0;
}

// A scale of eleven ticks from -150 to +150 degrees, the ends and the middle longer; a tick that
// would run into a switch's legend is left out.
void pot(cairo_t* cr, Painter& paint, const StripPot& p, const std::vector<Box>& legends) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i <= 10; ++i) {
        const double a = screen_angle(POT_SCALE_START + POT_SCALE_SPAN * i / 10.0);
        const double tip_x = p.x + POT_TICK_OUTER * std::cos(a);
        const double tip_y = p.y + POT_TICK_OUTER * std::sin(a);
        const bool crowded = std::any_of(legends.begin(), legends.end(),
                                         [&](const Box& b) { return b.near(tip_x, tip_y, 6.0); });
        if (crowded) {
            continue;
        }
        const bool major = i == 0 || i == 5 || i == 10;
        const double inner = major ? POT_TICK_INNER - 1.5 : POT_TICK_INNER;
        cairo_set_line_width(cr, major ? 1.1 : 0.8);
        set_rgb(cr, TICK, major ? 0.95 : 0.7);
        cairo_move_to(cr, p.x + inner * std::cos(a), p.y + inner * std::sin(a));
        cairo_line_to(cr, tip_x, tip_y);
        cairo_stroke(cr);
    }
    const Text legend{Face::Regular, 5.6, 0.2, LEGEND};
    for (const bool at_max : {false, true}) {
        const double a = screen_angle(at_max ? 150.0 : -150.0);
        const double x = p.x + POT_LEGEND_RADIUS * std::cos(a);
        const double y = p.y + POT_LEGEND_RADIUS * std::sin(a);
        paint.text(at_max ? p.max_legend : p.min_legend, x, y,
                   at_max ? Anchor::Left : Anchor::Right, legend);
    }
    paint.text(p.caption, p.x, p.y + POT_CAPTION_DROP, Anchor::Centre,
               Text{Face::Medium, 6.4, 0.7, CAPTION});
}

void lever_switch(cairo_t* cr, Painter& paint, const StripSwitch& w) {
    // A slot plate behind the nut.
    rounded_rect(cr, w.x - 7.0, w.y - 23.0, 14.0, 46.0, 7.0);
    cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.35);
    cairo_fill(cr);
    rounded_rect(cr, w.x - 7.0, w.y - 22.5, 14.0, 46.0, 7.0);
    cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 0.06);
    cairo_set_line_width(cr, 0.6);
    cairo_stroke(cr);

    const double side = w.legends_left ? -1.0 : 1.0;
    const double x = w.x + side * SWITCH_LEGEND_GAP;
    for (std::uint32_t i = 0; i < w.positions; ++i) {
        const double y = legend_y(w, i);
        cairo_set_line_width(cr, 0.7);
        set_rgb(cr, TICK, 0.8);
        cairo_move_to(cr, w.x + side * SWITCH_TICK_INNER, y);
        cairo_line_to(cr, w.x + side * SWITCH_TICK_OUTER, y);
        cairo_stroke(cr);
        paint.text(w.legends[i], x, y, w.legends_left ? Anchor::Right : Anchor::Left,
                   SWITCH_LEGEND);
    }
    paint.text(w.caption, w.x, w.y + SWITCH_CAPTION_DROP, Anchor::Centre,
               Text{Face::Medium, 6.0, 0.6, CAPTION});
}

// A dark socket for each LED, the housing around the row, and its scale.
void led_row(cairo_t* cr, Painter& paint) {
    const LedRow& r = LED_ROW;
    const double left = r.negative_segment_left(r.negative_count - 1) - 4.0;
    const double right = r.positive_segment_left(r.positive_count - 1) + r.segment_size + 4.0;
    rounded_rect(cr, left, r.top - 4.0, right - left, r.segment_size + 8.0, 3.0);
    cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.55);
    cairo_fill(cr);
    rounded_rect(cr, left, r.top - 3.5, right - left, r.segment_size + 8.0, 3.0);
    cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 0.07);
    cairo_set_line_width(cr, 0.6);
    cairo_stroke(cr);
    auto socket = [&](double x, Rgb tint) {
        cairo_rectangle(cr, x, r.top, r.segment_size, r.segment_size);
        cairo_set_source_rgb(cr, 0.07 + 0.05 * tint.r, 0.07 + 0.05 * tint.g, 0.08 + 0.05 * tint.b);
        cairo_fill(cr);
        cairo_rectangle(cr, x + 0.25, r.top + 0.25, r.segment_size - 0.5, r.segment_size - 0.5);
        cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 0.05);
        cairo_set_line_width(cr, 0.5);
        cairo_stroke(cr);
    };
    for (std::uint32_t i = 0; i < r.negative_count; ++i) {
        socket(r.negative_segment_left(i), Rgb{0.0, 0.63, 1.0});
    }
    for (std::uint32_t k = 0; k < r.positive_count; ++k) {
        socket(r.positive_segment_left(k), Rgb{1.0, 0.36, 0.0});
    }

    // Every 10 dB above the row: each number centred over the segment that lights at its value.
    const Text scale{Face::Regular, 5.2, 0.2, LEGEND};
    const double y = r.top - 9.0;
    const auto per_label = static_cast<std::uint32_t>(10.0f / r.db_per_segment);
    for (std::uint32_t n = per_label; n < r.negative_count; n += per_label) {
        const double x = r.negative_segment_left(n - 1) + r.segment_size / 2.0;
        paint.text("-" + std::to_string(static_cast<int>(n * r.db_per_segment)), x, y,
                   Anchor::Centre, scale);
    }
    for (std::uint32_t n = per_label; n < r.positive_count; n += per_label) {
        const double x = r.positive_segment_left(n - 1) + r.segment_size / 2.0;
        paint.text("+" + std::to_string(static_cast<int>(n * r.db_per_segment)), x, y,
                   Anchor::Centre, scale);
    }
    paint.text("0", r.centre_x, y, Anchor::Centre, scale);
    // The row's ends.
    const Text ends{Face::Medium, 5.8, 0.3, CAPTION};
    const double mid = r.top + r.segment_size / 2.0;
    paint.text(std::to_string(static_cast<int>(r.lowest_db())) + " dB", left - 5.0, mid,
               Anchor::Right, ends);
    paint.text("+" + std::to_string(static_cast<int>(r.highest_db())) + " dB", right + 5.0, mid,
               Anchor::Left, ends);
    // Above the low end, level with the scale: below the row the section's frame is too near.
    paint.text("GAIN", left - 5.0, y, Anchor::Right, Text{Face::Medium, 5.2, 0.8, LEGEND});
}

void triangle(cairo_t* cr, const ClipLight& l, double grow) {
    const double half = CLIP_LIGHT_HALF_BASE + grow;
    const double dir = l.points_down ? 1.0 : -1.0;
    cairo_move_to(cr, CLIP_LIGHT_X - half, l.base_y - dir * grow * 0.5);
    cairo_line_to(cr, CLIP_LIGHT_X + half, l.base_y - dir * grow * 0.5);
    cairo_line_to(cr, CLIP_LIGHT_X, l.apex_y + dir * grow);
    cairo_close_path(cr);
}

// The unlit lights: dark glass in a bezel, and the stage they belong to.
void clip_lights(cairo_t* cr, Painter& paint) {
    for (const ClipLightPair& pair : CLIP_LIGHTS) {
        for (const ClipLight& l : {pair.positive, pair.negative}) {
            triangle(cr, l, 1.4);
            cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.6);
            cairo_fill(cr);
            triangle(cr, l, 0.0);
            cairo_set_source_rgb(cr, 0.16, 0.12, 0.07);
            cairo_fill_preserve(cr);
            cairo_set_source_rgba(cr, 1.0, 0.68, 0.0, 0.22);
            cairo_set_line_width(cr, 0.5);
            cairo_stroke(cr);
        }
        const double mid = (pair.positive.base_y + pair.negative.base_y) / 2.0;
        paint.vertical_text(pair.caption, 10.5, mid, Text{Face::Medium, 5.0, 0.7, LEGEND});
    }
}

bool draw(const std::string& path, const Fonts& fonts) {
    const int w = static_cast<int>(std::lround(STRIP_WIDTH * PICTURE_SCALE));
    const int h = static_cast<int>(std::lround(STRIP_HEIGHT * PICTURE_SCALE));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
    cairo_scale(cr, PICTURE_SCALE, PICTURE_SCALE);
    Painter paint(cr, fonts);

    panel(cr);
    for (const StripSection& s : STRIP_SECTIONS) {
        section(cr, paint, s);
    }
    led_row(cr, paint);
    clip_lights(cr, paint);
    const std::vector<Box> legends = legend_boxes(paint);
    for (const StripPot& p : STRIP_POTS) {
        pot(cr, paint, p, legends);
    }
    for (const StripSwitch& s : STRIP_SWITCHES) {
        lever_switch(cr, paint, s);
    }

    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS &&
                    cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: background_gen OUTPUT_PNG FONT_FOLDER\n");
        return 2;
    }
    Fonts fonts;
    if (!fonts.load(argv[2])) {
        return 1;
    }
    if (!draw(argv[1], fonts)) {
        std::fprintf(stderr, "background_gen: could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
