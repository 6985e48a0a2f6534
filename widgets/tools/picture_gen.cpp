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

bool colour_mask(const std::string& dir) {
    Canvas c(209, 209);
    shaded_disc(c.cr, 104.5, 104.5, 63.0, 0.92, 0.45);
    return c.save(dir + "/colour_mask.png");
}

bool rotating_mask(const std::string& dir) {
    Canvas c(209, 209);
    const double cx = 104.5;
    const double cy = 104.5;
    shaded_disc(c.cr, cx, cy, 63.0, 1.0, 0.8);
    // Notches cut into the rim: every 15 degrees, one wider notch at the top marks the pointer.
    cairo_set_operator(c.cr, CAIRO_OPERATOR_CLEAR);
    for (int i = 0; i < 24; ++i) {
        const double a = -PI / 2.0 + i * (2.0 * PI / 24.0);
        const double r = i == 0 ? 7.0 : 4.0;
        disc(c.cr, cx + 63.0 * std::cos(a), cy + 63.0 * std::sin(a), r);
        cairo_fill(c.cr);
    }
    return c.save(dir + "/rotating_mask.png");
}

bool pot_l1(const std::string& dir) {
    // The soft shadow the pot casts on the panel.
    Canvas c(209, 209);
    cairo_pattern_t* p = cairo_pattern_create_radial(106.0, 108.0, 60.0, 106.0, 108.0, 103.0);
    cairo_pattern_add_color_stop_rgba(p, 0.0, 0.0, 0.0, 0.0, 0.75);
    cairo_pattern_add_color_stop_rgba(p, 1.0, 0.0, 0.0, 0.0, 0.0);
    disc(c.cr, 106.0, 108.0, 103.0);
    cairo_set_source(c.cr, p);
    cairo_fill(c.cr);
    cairo_pattern_destroy(p);
    return c.save(dir + "/pot_l1.png");
}

bool pot_l2(const std::string& dir) {
    // The outer bezel: a dark ring with a bright upper edge.
    Canvas c(209, 209);
    const double cx = 104.5;
    const double cy = 104.5;
    cairo_pattern_t* p = cairo_pattern_create_linear(0.0, 20.0, 0.0, 189.0);
    cairo_pattern_add_color_stop_rgb(p, 0.0, 0.55, 0.56, 0.58);
    cairo_pattern_add_color_stop_rgb(p, 1.0, 0.10, 0.10, 0.11);
    disc(c.cr, cx, cy, 86.0);
    cairo_set_source(c.cr, p);
    cairo_fill(c.cr);
    cairo_pattern_destroy(p);
    disc(c.cr, cx, cy, 79.0);
    cairo_set_source_rgb(c.cr, 0.09, 0.09, 0.10);
    cairo_fill(c.cr);
    // Scale dots around the bezel, from -150 to +150 degrees.
    for (int i = 0; i <= 10; ++i) {
        const double a = (-150.0 + 30.0 * i) * PI / 180.0 - PI / 2.0;
        disc(c.cr, cx + 82.5 * std::cos(a), cy + 82.5 * std::sin(a), 1.6);
        cairo_set_source_rgb(c.cr, 0.85, 0.85, 0.88);
        cairo_fill(c.cr);
    }
    return c.save(dir + "/pot_l2.png");
}

bool pot_l3(const std::string& dir) {
    // A dark plate under the skirt.
    Canvas c(148, 148);
    shaded_disc(c.cr, 74.0, 74.0, 71.0, 0.30, 0.06);
    return c.save(dir + "/pot_l3.png");
}

bool pot_l4(const std::string& dir) {
    // The knurled skirt: fine radial ridges with a little fixed-seed irregularity.
    Canvas c(136, 137);
    const double cx = 68.0;
    const double cy = 68.5;
    shaded_disc(c.cr, cx, cy, 66.0, 0.42, 0.12);
    Rng rng{0x5eed0004ULL};
    cairo_set_line_width(c.cr, 1.1);
    for (int i = 0; i < 96; ++i) {
        const double a = i * 2.0 * PI / 96.0;
        const double shade = 0.05 + 0.12 * rng.next();
        cairo_set_source_rgba(c.cr, shade, shade, shade, 0.8);
        cairo_move_to(c.cr, cx + 54.0 * std::cos(a), cy + 54.0 * std::sin(a));
        cairo_line_to(c.cr, cx + 65.0 * std::cos(a), cy + 65.0 * std::sin(a));
        cairo_stroke(c.cr);
    }
    return c.save(dir + "/pot_l4.png");
}

bool pot_l5(const std::string& dir) {
    // The cap.
    Canvas c(107, 107);
    shaded_disc(c.cr, 53.5, 53.5, 52.0, 0.58, 0.20);
    disc(c.cr, 53.5, 53.5, 44.0);
    cairo_pattern_t* p = cairo_pattern_create_linear(0.0, 10.0, 0.0, 97.0);
    cairo_pattern_add_color_stop_rgb(p, 0.0, 0.34, 0.35, 0.37);
    cairo_pattern_add_color_stop_rgb(p, 1.0, 0.16, 0.16, 0.17);
    cairo_set_source(c.cr, p);
    cairo_fill(c.cr);
    cairo_pattern_destroy(p);
    return c.save(dir + "/pot_l5.png");
}

bool pot_l8(const std::string& dir) {
    // The top layer: transparent but for the pointer mark, straight up (the middle of the range).
    Canvas c(209, 209);
    const double cx = 104.5;
    cairo_set_line_cap(c.cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(c.cr, 6.0);
    cairo_set_source_rgb(c.cr, 0.98, 0.98, 1.0);
    cairo_move_to(c.cr, cx, 104.5 - 28.0);
    cairo_line_to(c.cr, cx, 104.5 - 50.0);
    cairo_stroke(c.cr);
    return c.save(dir + "/pot_l8.png");
}

// A lever switch on a round nut; position -1 up, 0 middle, 1 down.
bool toggle(const std::string& dir, const char* name, int position) {
    Canvas c(98, 98);
    const double cx = 49.0;
    const double cy = 49.0;
    // Hexagonal nut.
    cairo_new_path(c.cr);
    for (int i = 0; i < 6; ++i) {
        const double a = PI / 6.0 + i * PI / 3.0;
        const double x = cx + 27.0 * std::cos(a);
        const double y = cy + 27.0 * std::sin(a);
        i == 0 ? cairo_move_to(c.cr, x, y) : cairo_line_to(c.cr, x, y);
    }
    cairo_close_path(c.cr);
    cairo_pattern_t* p = cairo_pattern_create_linear(0.0, 22.0, 0.0, 76.0);
    cairo_pattern_add_color_stop_rgb(p, 0.0, 0.62, 0.63, 0.65);
    cairo_pattern_add_color_stop_rgb(p, 1.0, 0.22, 0.22, 0.24);
    cairo_set_source(c.cr, p);
    cairo_fill(c.cr);
    cairo_pattern_destroy(p);
    shaded_disc(c.cr, cx, cy, 14.0, 0.35, 0.08);
    // The lever, foreshortened towards its end.
    const double tip_y = cy + position * 36.0;
    cairo_set_line_cap(c.cr, CAIRO_LINE_CAP_ROUND);
    if (position != 0) {
        cairo_set_line_width(c.cr, 10.0);
        cairo_set_source_rgb(c.cr, 0.75, 0.76, 0.78);
        cairo_move_to(c.cr, cx, cy);
        cairo_line_to(c.cr, cx, tip_y);
        cairo_stroke(c.cr);
    }
    shaded_disc(c.cr, cx, tip_y, position == 0 ? 10.0 : 8.0, 0.98, 0.55);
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
