// Draws the widget kit's pictures (pot layers, accent masks, toggle switches) with cairo and
// writes them as PNG files into the folder given as the only argument.
// Everything is deterministic: fixed geometry and a fixed-seed generator for the fine texture.
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr double PI = 3.14159265358979323846;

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

struct Canvas {
    cairo_surface_t* surface;
    cairo_t* cr;
    Canvas(int w, int h, cairo_format_t format = CAIRO_FORMAT_ARGB32)
        : surface(cairo_image_surface_create(format, w, h)), cr(cairo_create(surface)) {
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
    }
    ~Canvas() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    bool save(const std::string& path) {
        cairo_surface_flush(surface);
        return cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    }
};

void disc(cairo_t* cr, double cx, double cy, double r) {
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, r, 0.0, 2.0 * PI);
    cairo_close_path(cr);
}

void grey(cairo_t* cr, double level, double alpha = 1.0) {
    cairo_set_source_rgba(cr, level, level, level * 1.02, alpha);
}

// A grey disc lit from the upper left.
void shaded_disc(cairo_t* cr, double cx, double cy, double r, double light, double dark) {
    cairo_pattern_t* p =
        cairo_pattern_create_radial(cx - r * 0.35, cy - r * 0.4, r * 0.1, cx, cy, r);
    cairo_pattern_add_color_stop_rgb(p, 0.0, light, light, light);
    cairo_pattern_add_color_stop_rgb(p, 1.0, dark, dark, dark);
    disc(cr, cx, cy, r);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

// A vertical linear gradient from top (level top) to bottom over the disc's height.
void lit_disc(cairo_t* cr, double cx, double cy, double r, double top, double bottom) {
    cairo_pattern_t* p = cairo_pattern_create_linear(cx - r * 0.3, cy - r, cx + r * 0.3, cy + r);
    cairo_pattern_add_color_stop_rgb(p, 0.0, top, top, top * 1.02);
    cairo_pattern_add_color_stop_rgb(p, 1.0, bottom, bottom, bottom * 1.02);
    disc(cr, cx, cy, r);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

// Turned metal under a light from the upper left: a broad highlight on the lit side and a
// narrower one opposite it, as the fine circular grooves of a machined face reflect them.
double turned_metal(double angle, double base, double amp) {
    const double lit = -3.0 * PI / 4.0; // upper left, screen angles
    return base + amp * (0.7 * std::cos(2.0 * (angle - lit)) + 0.45 * std::cos(angle - lit));
}

// A disc filled with turned_metal shading, built from thin wedges inside an antialiased clip.
void turned_disc(cairo_t* cr, double cx, double cy, double r, double base, double amp) {
    cairo_save(cr);
    disc(cr, cx, cy, r);
    cairo_clip(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    constexpr int WEDGES = 720;
    for (int i = 0; i < WEDGES; ++i) {
        const double a0 = i * 2.0 * PI / WEDGES;
        const double a1 = (i + 1.5) * 2.0 * PI / WEDGES; // overlapping: no seams
        grey(cr, turned_metal((a0 + a1) / 2.0, base, amp));
        cairo_move_to(cr, cx, cy);
        cairo_arc(cr, cx, cy, r + 2.0, a0, a1);
        cairo_close_path(cr);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

// Faint concentric grooves from a fixed seed, the trace of turning.
void grooves(cairo_t* cr, double cx, double cy, double r_from, double r_to, std::uint64_t seed) {
    Rng rng{seed};
    cairo_set_line_width(cr, 0.8);
    for (double r = r_from; r < r_to; r += 1.3) {
        const double v = rng.next();
        cairo_set_source_rgba(cr, v > 0.5 ? 1.0 : 0.0, v > 0.5 ? 1.0 : 0.0, v > 0.5 ? 1.0 : 0.0,
                              0.025 + 0.03 * std::fabs(v - 0.5));
        cairo_new_path(cr);
        cairo_arc(cr, cx, cy, r, 0.0, 2.0 * PI);
        cairo_stroke(cr);
    }
}

bool colour_mask(const std::string& dir) {
    // The pot's face: gunmetal turned on a lathe, with a chamfered edge. Its shading stays put
    // while the rotating mask's notches turn over it.
    Canvas c(209, 209);
    const double cx = 104.5;
    const double cy = 104.5;
    turned_disc(c.cr, cx, cy, 63.0, 0.36, 0.13);
    grooves(c.cr, cx, cy, 6.0, 56.0, 0x5eed0006ULL);
    // The chamfer: a ring lit on the upper left, in shadow on the lower right.
    cairo_pattern_t* p = cairo_pattern_create_linear(cx - 45.0, cy - 45.0, cx + 45.0, cy + 45.0);
    cairo_pattern_add_color_stop_rgba(p, 0.0, 1.0, 1.0, 1.0, 0.28);
    cairo_pattern_add_color_stop_rgba(p, 0.5, 1.0, 1.0, 1.0, 0.0);
    cairo_pattern_add_color_stop_rgba(p, 1.0, 0.0, 0.0, 0.0, 0.45);
    cairo_new_path(c.cr);
    cairo_arc(c.cr, cx, cy, 60.5, 0.0, 2.0 * PI);
    cairo_set_line_width(c.cr, 5.0);
    cairo_set_source(c.cr, p);
    cairo_stroke(c.cr);
    cairo_pattern_destroy(p);
    // A fine dark line where the chamfer meets the face.
    cairo_new_path(c.cr);
    cairo_arc(c.cr, cx, cy, 57.6, 0.0, 2.0 * PI);
    cairo_set_line_width(c.cr, 1.0);
    cairo_set_source_rgba(c.cr, 0.0, 0.0, 0.0, 0.35);
    cairo_stroke(c.cr);
    return c.save(dir + "/colour_mask.png");
}

bool rotating_mask(const std::string& dir) {
    // The face's outline: the same disc with a knurled rim, 24 round notches, one of them at the
    // top where the pointer is at the middle of the range.
    Canvas c(209, 209);
    const double cx = 104.5;
    const double cy = 104.5;
    disc(c.cr, cx, cy, 63.0);
    cairo_set_source_rgb(c.cr, 1.0, 1.0, 1.0);
    cairo_fill(c.cr);
    cairo_set_operator(c.cr, CAIRO_OPERATOR_CLEAR);
    for (int i = 0; i < 24; ++i) {
        const double a = -PI / 2.0 + i * (2.0 * PI / 24.0);
        disc(c.cr, cx + 64.5 * std::cos(a), cy + 64.5 * std::sin(a), 5.5);
        cairo_fill(c.cr);
    }
    return c.save(dir + "/rotating_mask.png");
}

bool pot_l1(const std::string& dir) {
    // The soft shadow the pot casts on the panel, falling to the lower right.
    Canvas c(209, 209);
    cairo_pattern_t* p = cairo_pattern_create_radial(107.0, 109.0, 62.0, 107.0, 109.0, 102.0);
    cairo_pattern_add_color_stop_rgba(p, 0.0, 0.0, 0.0, 0.0, 0.7);
    cairo_pattern_add_color_stop_rgba(p, 0.45, 0.0, 0.0, 0.0, 0.28);
    cairo_pattern_add_color_stop_rgba(p, 1.0, 0.0, 0.0, 0.0, 0.0);
    disc(c.cr, 107.0, 109.0, 102.0);
    cairo_set_source(c.cr, p);
    cairo_fill(c.cr);
    cairo_pattern_destroy(p);
    return c.save(dir + "/pot_l1.png");
}

bool pot_l2(const std::string& dir) {
    // The bezel: a dark well around the knob inside a satin ring that carries the scale, ticks
    // every 15 degrees from -150 to +150, the ends and every 30 degrees long.
    Canvas c(209, 209);
    const double cx = 104.5;
    const double cy = 104.5;
    lit_disc(c.cr, cx, cy, 89.0, 0.50, 0.12);
    disc(c.cr, cx, cy, 87.5);
    cairo_set_source_rgb(c.cr, 0.16, 0.16, 0.17);
    cairo_fill(c.cr);
    lit_disc(c.cr, cx, cy, 79.5, 0.03, 0.22); // the well's rim catches light at the bottom
    lit_disc(c.cr, cx, cy, 78.0, 0.05, 0.10);
    cairo_set_line_cap(c.cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i <= 20; ++i) {
        const double a = (-150.0 + 15.0 * i) * PI / 180.0 - PI / 2.0;
        const bool major = i % 2 == 0;
        const double r0 = major ? 80.5 : 82.5;
        const double r1 = 86.0;
        cairo_set_line_width(c.cr, major ? 2.6 : 1.6);
        grey(c.cr, major ? 0.88 : 0.58);
        cairo_move_to(c.cr, cx + r0 * std::cos(a), cy + r0 * std::sin(a));
        cairo_line_to(c.cr, cx + r1 * std::cos(a), cy + r1 * std::sin(a));
        cairo_stroke(c.cr);
    }
    return c.save(dir + "/pot_l2.png");
}

bool pot_l3(const std::string& dir) {
    // The knob's contact shadow in the well.
    Canvas c(148, 148);
    cairo_pattern_t* p = cairo_pattern_create_radial(75.0, 76.5, 60.0, 75.0, 76.5, 73.0);
    cairo_pattern_add_color_stop_rgba(p, 0.0, 0.0, 0.0, 0.0, 0.85);
    cairo_pattern_add_color_stop_rgba(p, 1.0, 0.0, 0.0, 0.0, 0.0);
    disc(c.cr, 75.0, 76.5, 73.0);
    cairo_set_source(c.cr, p);
    cairo_fill(c.cr);
    cairo_pattern_destroy(p);
    return c.save(dir + "/pot_l3.png");
}

bool pot_l4(const std::string& dir) {
    // The knob's side under the face: dark, with fine ridges that show in the face's notches
    // and a lit edge at the top.
    Canvas c(136, 137);
    const double cx = 68.0;
    const double cy = 68.5;
    lit_disc(c.cr, cx, cy, 66.0, 0.17, 0.04);
    Rng rng{0x5eed0004ULL};
    cairo_set_line_width(c.cr, 1.2);
    for (int i = 0; i < 120; ++i) {
        const double a = i * 2.0 * PI / 120.0;
        const double shade = 0.02 + 0.08 * rng.next();
        cairo_set_source_rgba(c.cr, shade, shade, shade, 0.7);
        cairo_move_to(c.cr, cx + 55.0 * std::cos(a), cy + 55.0 * std::sin(a));
        cairo_line_to(c.cr, cx + 65.5 * std::cos(a), cy + 65.5 * std::sin(a));
        cairo_stroke(c.cr);
    }
    cairo_new_path(c.cr);
    cairo_arc(c.cr, cx, cy, 65.3, -PI * 0.95, -PI * 0.05);
    cairo_set_line_width(c.cr, 1.4);
    cairo_set_source_rgba(c.cr, 1.0, 1.0, 1.0, 0.22);
    cairo_stroke(c.cr);
    return c.save(dir + "/pot_l4.png");
}

bool pot_l5(const std::string& dir) {
    // The cap under the face (the face covers it; it shows where a face is not drawn).
    Canvas c(107, 107);
    turned_disc(c.cr, 53.5, 53.5, 52.0, 0.30, 0.10);
    return c.save(dir + "/pot_l5.png");
}

bool pot_l8(const std::string& dir) {
    // The top layer: transparent but for the pointer, straight up (the middle of the range): an
    // inlaid white line with a soft shadow that keeps it clear on the lit part of the face.
    Canvas c(209, 209);
    const double cx = 104.5;
    cairo_set_line_cap(c.cr, CAIRO_LINE_CAP_ROUND);
    for (const double grow : {3.0, 1.5}) {
        cairo_set_line_width(c.cr, 6.5 + 2.0 * grow);
        cairo_set_source_rgba(c.cr, 0.0, 0.0, 0.0, 0.22);
        cairo_move_to(c.cr, cx, 104.5 - 24.0 + 1.0);
        cairo_line_to(c.cr, cx, 104.5 - 53.0 + 1.0);
        cairo_stroke(c.cr);
    }
    cairo_set_line_width(c.cr, 6.5);
    cairo_set_source_rgb(c.cr, 0.97, 0.97, 0.98);
    cairo_move_to(c.cr, cx, 104.5 - 24.0);
    cairo_line_to(c.cr, cx, 104.5 - 53.0);
    cairo_stroke(c.cr);
    return c.save(dir + "/pot_l8.png");
}

// A bat-handle lever switch on a hex nut and a washer; position -1 up, 0 middle (the lever
// points at the viewer), 1 down.
bool toggle(const std::string& dir, const char* name, int position) {
    Canvas c(98, 98);
    const double cx = 49.0;
    const double cy = 49.0;
    // Shadow on the panel, the washer and its bore.
    cairo_pattern_t* shadow =
        cairo_pattern_create_radial(cx + 1.5, cy + 2.5, 22.0, cx + 1.5, cy + 2.5, 34.0);
    cairo_pattern_add_color_stop_rgba(shadow, 0.0, 0.0, 0.0, 0.0, 0.6);
    cairo_pattern_add_color_stop_rgba(shadow, 1.0, 0.0, 0.0, 0.0, 0.0);
    disc(c.cr, cx + 1.5, cy + 2.5, 34.0);
    cairo_set_source(c.cr, shadow);
    cairo_fill(c.cr);
    cairo_pattern_destroy(shadow);
    lit_disc(c.cr, cx, cy, 29.0, 0.72, 0.20);
    lit_disc(c.cr, cx, cy, 27.0, 0.30, 0.55);
    // The hex nut: a flat top lit from the upper left, with a bright upper and a dark lower edge.
    auto hexagon = [&](double r) {
        cairo_new_path(c.cr);
        for (int i = 0; i < 6; ++i) {
            const double a = PI / 6.0 + i * PI / 3.0;
            i == 0 ? cairo_move_to(c.cr, cx + r * std::cos(a), cy + r * std::sin(a))
                   : cairo_line_to(c.cr, cx + r * std::cos(a), cy + r * std::sin(a));
        }
        cairo_close_path(c.cr);
    };
    const auto diagonal_fill = [&](double light, double dark) {
        cairo_pattern_t* p =
            cairo_pattern_create_linear(cx - 16.0, cy - 20.0, cx + 16.0, cy + 20.0);
        cairo_pattern_add_color_stop_rgb(p, 0.0, light, light, light * 1.02);
        cairo_pattern_add_color_stop_rgb(p, 1.0, dark, dark, dark * 1.02);
        cairo_set_source(c.cr, p);
        cairo_fill(c.cr);
        cairo_pattern_destroy(p);
    };
    hexagon(22.5);
    diagonal_fill(0.85, 0.14);
    hexagon(20.5);
    diagonal_fill(0.62, 0.34);
    shaded_disc(c.cr, cx, cy, 12.5, 0.62, 0.18); // the bushing
    disc(c.cr, cx, cy, 7.0);
    cairo_set_source_rgb(c.cr, 0.05, 0.05, 0.06);
    cairo_fill(c.cr);
    if (position == 0) {
        // Seen end-on: the lever's ball tip over its own shadow.
        disc(c.cr, cx + 1.5, cy + 2.5, 11.0);
        cairo_set_source_rgba(c.cr, 0.0, 0.0, 0.0, 0.45);
        cairo_fill(c.cr);
        shaded_disc(c.cr, cx, cy, 10.5, 1.0, 0.42);
        return c.save(dir + "/" + name + ".png");
    }
    // The lever, widening towards its rounded tip, shaded as a cylinder across its width.
    const double dir_y = position;
    const double tip_y = cy + dir_y * 33.0;
    cairo_new_path(c.cr);
    cairo_move_to(c.cr, cx - 4.5, cy);
    cairo_line_to(c.cr, cx - 7.0, tip_y);
    cairo_line_to(c.cr, cx + 7.0, tip_y);
    cairo_line_to(c.cr, cx + 4.5, cy);
    cairo_close_path(c.cr);
    cairo_pattern_t* body = cairo_pattern_create_linear(cx - 7.0, 0.0, cx + 7.0, 0.0);
    cairo_pattern_add_color_stop_rgb(body, 0.0, 0.35, 0.35, 0.37);
    cairo_pattern_add_color_stop_rgb(body, 0.35, 0.95, 0.95, 0.97);
    cairo_pattern_add_color_stop_rgb(body, 1.0, 0.30, 0.30, 0.32);
    cairo_set_source(c.cr, body);
    cairo_fill(c.cr);
    cairo_pattern_destroy(body);
    shaded_disc(c.cr, cx, tip_y, 8.0, 1.0, 0.45);
    return c.save(dir + "/" + name + ".png");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: picture_gen OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string dir = argv[1];
    const bool ok = colour_mask(dir) && rotating_mask(dir) && pot_l1(dir) && pot_l2(dir) &&
                    pot_l3(dir) && pot_l4(dir) && pot_l5(dir) && pot_l8(dir) &&
                    toggle(dir, "toggle_top", -1) && toggle(dir, "toggle_middle", 0) &&
                    toggle(dir, "toggle_bottom", 1);
    if (!ok) {
        std::fprintf(stderr, "picture_gen: could not write the pictures into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
