// The toolkit adapter without a GPU: input feeding, responses, storage, output and host numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "veska/editor_host/gui_ui.hpp"
#include "veska/editor_host/theme.hpp"

namespace veska {
namespace {

InputEvent move(float x, float y) {
    return PointerMovedEvent{{x, y}};
}
// The press and release helpers differ only in the pressed flag. The button defaults to primary,
// so a test names one only where the button matters.
InputEvent press(float x, float y, PointerButton b = PointerButton::Primary) {
    return PointerButtonEvent{{x, y}, b, true, {}};
}
InputEvent release(float x, float y, PointerButton b = PointerButton::Primary) {
    return PointerButtonEvent{{x, y}, b, false, {}};
}

// Runs passes over a 400 x 300 point screen, 1/60 s apart; each pass allocates one 50 x 50 area
// at the top left with the fixture's sense and keeps its response.
class Passes : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so the context, the clock and the last
    // response carry over between the passes of one test but never into another test.
    GuiContext ctx;
    // Moves only in pass(), so the time between two events is decided by the number of passes
    // between them.
    double time = 0.0;
    // Read anew in each pass, so a test may replace it before its first pass, as the hover test
    // does.
    Sense sense = Sense::click_and_drag();
    Response last;

    // Runs one pass with the given events. Events are fed only to this pass; a later pass()
    // without arguments shows what the context does on its own, such as delivering something it
    // held back.
    FullOutput pass(std::vector<InputEvent> events = {},
                    const std::function<void(Ui&)>& extra = nullptr) {
        RawInput in;
        in.screen_rect = Rect{{0, 0}, {400, 300}};
        in.time = time;
        // Advanced before the run, so a pass whose UI throws still uses up its time step and the
        // next pass gets a later time.
        time += 1.0 / 60.0;
        in.events = std::move(events);
        return ctx.run(in, [&](Ui& ui) {
            // The fixture's area is allocated before extra runs. So extra can read this pass's
            // response in last, and whatever it lays out comes below the 50-point area, from y 53
            // with the 3-point vertical spacing.
            last = ui.allocate_exact_size({50, 50}, sense).second;
            if (extra) {
                extra(ui);
            }
        });
    }
};

// A button that goes down and up between two passes must not vanish. The context shows the press
// in the first pass and holds the release for the second, so the widget sees a button held down
// and then a click.
TEST_F(Passes, PressAndReleaseInOnePassAreBothSeen) {
    pass({move(10, 10), press(10, 10), release(10, 10)});
    EXPECT_TRUE(last.is_pointer_button_down_on);
    EXPECT_FALSE(last.clicked());
    // A host that paints only on request would otherwise leave the click undelivered until some
    // other event arrived.
    EXPECT_TRUE(ctx.has_requested_repaint()) << "the held-back release needs another pass";
    pass();
    EXPECT_TRUE(last.clicked());
    EXPECT_TRUE(last.clicked_by[static_cast<int>(PointerButton::Primary)]);
    EXPECT_FALSE(last.is_pointer_button_down_on);
    pass();
    EXPECT_FALSE(last.clicked()) << "a click is reported once";
}

// Totals are compared, not single passes, so the test does not fix which pass reports each click.
// Both releases count as clicks, but only the second one as a double click.
TEST_F(Passes, TwoClicksInOnePassMakeADoubleClick) {
    int clicks = 0;
    int doubles = 0;
    // A double click as the widgets read it: a click on the area in a pass whose primary
    // button was double-clicked.
    auto count = [&](Ui& ui) {
        // last already belongs to this pass here, because the fixture sets it before calling
        // extra. The click and the double-click state are therefore read from the same pass.
        clicks += last.clicked() ? 1 : 0;
        doubles +=
            last.clicked() && ui.input().button_double_clicked(PointerButton::Primary) ? 1 : 0;
    };
    // All five events arrive at once. The four empty passes after it give the held-back ones time
    // to drain before the totals are checked.
    pass({move(10, 10), press(10, 10), release(10, 10), press(10, 10), release(10, 10)}, count);
    for (int i = 0; i < 4; ++i) {
        pass({}, count);
    }
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(doubles, 1);
}

// The keyboard counterpart of the press and release test. Only the first of three passes gets
// events, and the key must read true there and false in both passes after it: the release neither
// hides the press nor gets lost.
TEST_F(Passes, KeyDownAndUpInOnePassAreBothSeen) {
    std::vector<bool> a_down;
    for (int i = 0; i < 3; ++i) {
        std::vector<InputEvent> ev;
        if (i == 0) {
            ev = {KeyEvent{Key::A, true, false, {}}, KeyEvent{Key::A, false, false, {}}};
        }
        pass(ev, [&](Ui& ui) { a_down.push_back(ui.input().key_pressed(Key::A)); });
    }
    EXPECT_EQ(a_down, (std::vector<bool>{true, false, false}));
}

// Walks one drag through its stages: press, a move below the threshold, the start, a move outside
// the area, and the release. Drag flags belong to a single pass, so each is checked straight after
// the pass that should set it.
TEST_F(Passes, DragStartsAfterSixPointsAndReportsDeltas) {
    pass({move(20, 20), press(20, 20)});
    EXPECT_TRUE(last.is_pointer_button_down_on);
    EXPECT_FALSE(last.drag_started);
    pass({move(24, 20)});
    EXPECT_FALSE(last.dragged) << "four points could still be a click";
    // Now 20 points from the press at x 20, well past the six that separate a click from a drag.
    pass({move(40, 20)});
    EXPECT_TRUE(last.drag_started);
    EXPECT_TRUE(last.dragged);
    // The delta is 40 - 20 = 20, not the 40 - 24 = 16 of this pass alone. The movement made before
    // the drag was recognised is included, so a dragged item does not lag behind the pointer.
    EXPECT_FLOAT_EQ(last.drag_delta.x, 20.0f) << "the first dragged pass counts from the press";
    pass({move(40, 200)});
    EXPECT_FALSE(last.drag_started);
    EXPECT_TRUE(last.dragged) << "a drag follows the pointer outside the area";
    // From y 20 to y 200. Later passes report only their own movement, so a widget has to add the
    // deltas up.
    EXPECT_FLOAT_EQ(last.drag_delta.y, 180.0f);
    pass({release(40, 200)});
    // The pass with the release reports the stop with dragged already false. Code that finishes a
    // drag must look at drag_stopped, not wait for a last dragged pass.
    EXPECT_TRUE(last.drag_stopped);
    EXPECT_FALSE(last.dragged);
    EXPECT_FALSE(last.clicked()) << "a drag is not a click";
}

// Press and release come in separate passes here, so nothing is held back and the click shows in
// the pass of the release.
TEST_F(Passes, SecondaryClickIsNotAPrimaryClick) {
    pass({move(10, 10), press(10, 10, PointerButton::Secondary)});
    pass({release(10, 10, PointerButton::Secondary)});
    EXPECT_TRUE(last.secondary_clicked());
    EXPECT_FALSE(last.clicked());
}

TEST_F(Passes, ReleaseOutsideIsNoClick) {
    pass({move(10, 10), press(10, 10)});
    // y 70 lies below the area, which ends at y 50. The pointer has also travelled about 60
    // points, far past the drag threshold.
    pass({move(12, 70), release(12, 70)});
    EXPECT_FALSE(last.clicked());
}

TEST_F(Passes, HoverFollowsThePointer) {
    // Hover is tested with an area that senses neither clicks nor drags.
    sense = Sense::hover();
    pass({move(10, 10)});
    EXPECT_TRUE(last.hovered);
    pass({move(100, 100)});
    EXPECT_FALSE(last.hovered);
    // Brings the pointer back over the area, so that the event after it has a hover to end.
    pass({move(10, 10)});
    pass({PointerGoneEvent{}});
    EXPECT_FALSE(last.hovered);
}

// The inner area starts at y 53, under the fixture's own, so the press and release at y 60 land on
// it and not on the first area.
TEST_F(Passes, DisabledAreasDoNotReact) {
    Response inner;
    pass({move(10, 60), press(10, 60)}, [&](Ui& ui) {
        ui.add_enabled_ui(false, [&](Ui& d) {
            inner = d.allocate_exact_size({50, 50}, sense).second;
        });
    });
    // The UI is declared afresh in each pass, so the disabled area has to be allocated again for
    // inner to hold the response to the release.
    pass({release(10, 60)}, [&](Ui& ui) {
        ui.add_enabled_ui(false, [&](Ui& d) {
            inner = d.allocate_exact_size({50, 50}, sense).second;
        });
    });
    EXPECT_FALSE(inner.clicked());
    EXPECT_FALSE(inner.enabled);
}

TEST_F(Passes, AScrollAreaMovesByWholeNotchesAndComesBackToItsStart) {
    // A 30-point area over 40 rows of 20: the toolkit's step is two thirds of the area, 20 points
    // a line here. Every notch moves the rows by all of it, in the pass the notch arrives.
    float first_row = 0.0f;
    // All 40 rows are laid out in every pass, also those scrolled out of view, so row 0 still
    // reports its position after it has left the 30-point window. Its top moves up as the area
    // scrolls down.
    const auto area = [&](Ui& ui) {
        ui.vertical_scroll_area(Id::make("rows"), 30.0f, [&](Ui& rows) {
            for (int i = 0; i < 40; ++i) {
                const Response r = rows.allocate_exact_size({100, 20}, Sense::hover()).second;
                if (i == 0) {
                    first_row = r.rect.top();
                }
            }
        });
    };
    // A negative y moves the rows up and shows later ones; a positive y brings the earlier ones
    // back.
    const InputEvent notch_down = MouseWheelEvent{{0.0f, -20.0f}, {}};
    const InputEvent notch_up = MouseWheelEvent{{0.0f, 20.0f}, {}};
    // Puts the pointer over the scroll area, which begins at y 53, and lets the layout settle
    // before the unscrolled position is taken as the reference.
    for (int i = 0; i < 4; ++i) {
        pass({move(20, 60)}, area);
    }
    const float top = first_row;
    std::vector<float> offsets;
    for (const InputEvent& e : {notch_down, notch_down, notch_down, notch_up, notch_up, notch_up}) {
        pass({e}, area);
        pass({}, area); // the toolkit applies a scroll in the pass after the one that asked
        // Scrolling down lowers first_row, so the difference is the distance scrolled so far,
        // counted as positive.
        offsets.push_back(top - first_row);
    }
    // Three notches down and three up. The comparison is exact, so a notch that is scaled,
    // smoothed over further passes or rounded shows up, as does an offset that does not return to
    // 0.
    EXPECT_EQ(offsets, (std::vector<float>{20, 40, 60, 40, 20, 0}));
}

// The throw comes from inside a nested row, so both the row and the pass are open when the
// exception leaves run. An ordinary click over the next two passes then has to work as if nothing
// had happened.
TEST_F(Passes, ExceptionFromTheUiLeavesTheContextUsable) {
    EXPECT_THROW(
        pass({}, [](Ui& ui) { ui.horizontal([](Ui&) { throw std::runtime_error("boom"); }); }),
        std::runtime_error);
    pass({move(10, 10), press(10, 10)});
    pass({release(10, 10)});
    EXPECT_TRUE(last.clicked());
}

// A value is found by its key together with its type. Each step changes one of the two and checks
// that the neighbouring entries stay as they were.
TEST(GuiContextStorage, TypedValuesUnderFixedKeys) {
    GuiContext ctx;
    const Id key = Id::make("kestrin:test").with(42);
    EXPECT_FALSE(ctx.get_temp<int>(key));
    ctx.insert_temp<int>(key, 5);
    EXPECT_EQ(ctx.get_temp<int>(key), 5);
    EXPECT_FALSE(ctx.get_temp<float>(key)) << "the same key holds one value per type";
    ctx.insert_temp<float>(key, 2.5f);
    EXPECT_EQ(ctx.get_temp<int>(key), 5);
    EXPECT_EQ(ctx.get_temp<float>(key), 2.5f);
    // The same base with another last part is another key: 43 finds nothing of what was stored
    // under 42.
    EXPECT_FALSE(ctx.get_temp<int>(Id::make("kestrin:test").with(43)));
    // Removal names a type as well, so the float under the same key survives it.
    ctx.remove_temp<int>(key);
    EXPECT_FALSE(ctx.get_temp<int>(key));
    EXPECT_EQ(ctx.get_temp<float>(key), 2.5f);

    // A class type can be stored under the key beside the float that is still there.
    ctx.insert_temp<std::vector<int>>(key, {1, 2});
    std::vector<int> v = *ctx.get_temp<std::vector<int>>(key);
    v.push_back(3);
    EXPECT_EQ(ctx.get_temp<std::vector<int>>(key)->size(), 2u) << "values are copies";
    GuiContext other;
    EXPECT_FALSE(other.get_temp<float>(key)) << "storage is per context";
}

// The UI rebuilds its ids from their parts in each pass, so equal paths must give equal ids for
// state to be found again. The last check shows that the boundary between parts counts: "ab" is
// not "a" followed by "b".
TEST(GuiContextIds, SamePathSameId) {
    EXPECT_EQ(Id::make("a").with("b").with(3), Id::make("a").with("b").with(3));
    EXPECT_NE(Id::make("a").with(3), Id::make("a").with(4));
    EXPECT_NE(Id::make("ab"), Id::make("a").with("b"));
}

TEST(GuiContextHostNumbers, BadNumbersNeverReachTheToolkit) {
    // Each of these would trip an assertion inside the toolkit if passed through.
    struct Case {
        // Given as minimum and maximum corner, so a maximum of {-5, -5} makes an inverted screen.
        Rect screen;
        double time;
        float ppp;
        float zoom;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The rows mix empty, inverted, NaN, infinite and huge screens with negative, NaN and extreme
    // times, and with scales that are zero, tiny, huge, NaN or infinite.
    const Case cases[] = {
        {{{0, 0}, {0, 0}}, 0.0, 1.0f, 1.0f},
        {{{0, 0}, {-5, -5}}, -1.0, 1e-30f, 1.0f},
        {{{0, 0}, {nan, nan}}, std::nan(""), 1e30f, 1e30f},
        {{{nan, 0}, {inf, inf}}, 1e300, inf, 1e-30f},
        {{{0, 0}, {1e9f, 1e9f}}, -1e300, nan, nan},
        {{{0, 0}, {100, 100}}, 0.0, 0.0f, 0.0f},
    };
    // One context serves all the cases, so what a bad pass leaves behind is carried into the next.
    // The time, for example, jumps from 1e300 back to -1e300.
    GuiContext ctx;
    for (const Case& c : cases) {
        // A zoom set between passes applies from the next one, so it has to be set before run to
        // take part in this case.
        ctx.set_zoom_factor(c.zoom);
        RawInput in;
        in.screen_rect = c.screen;
        in.time = c.time;
        in.native_pixels_per_point = c.ppp;
        // Events are a second way in for bad numbers: a NaN position, an infinite press position
        // and a wheel delta with both.
        in.events = {move(nan, nan), PointerButtonEvent{{inf, 1}, PointerButton::Primary, true, {}},
                     MouseWheelEvent{{nan, inf}, {}}};
        // The UI is the third way in. Stroke, radius, font size and allocated size are bad here,
        // so the painter and the layout have to cope with them as well as the host input.
        const FullOutput out = ctx.run(in, [nan, inf](Ui& ui) {
            ui.label("text");
            ui.painter().circle_stroke({nan, 1}, inf, {nan, Color32::WHITE});
            ui.painter().text({1, 1}, Align2::CENTER_CENTER, "x", FontId::proportional(nan),
                              Color32::WHITE);
            ui.allocate_exact_size(Vec2{nan, -3.0f}, Sense::click_only());
        });
        EXPECT_TRUE(std::isfinite(out.pixels_per_point) && out.pixels_per_point > 0.0f);
        const Rect s = ctx.screen_rect();
        // Holds even for the empty and the inverted screen, so layout code can divide by the
        // screen's sides. A NaN side fails here too, since no comparison with NaN is true.
        EXPECT_GE(s.width(), 1.0f);
        EXPECT_GE(s.height(), 1.0f);
        // An infinite width would pass the check for at least 1, so it is ruled out separately.
        EXPECT_TRUE(std::isfinite(s.width()));
    }
}

// The zoom multiplies the host's native scale: 1.5 pixels per point at zoom 2 gives 3.
TEST(GuiContextZoom, AppliesFromTheNextPassAndAsksForIt) {
    GuiContext ctx;
    RawInput in;
    in.native_pixels_per_point = 1.5f;
    EXPECT_FLOAT_EQ(ctx.run(in, [](Ui&) {}).pixels_per_point, 1.5f);
    // The zoom changes while the pass is running, yet the output still reports 1.5. One pass keeps
    // one scale from start to end, so shapes laid out before and after the call agree.
    const float zoom_seen =
        ctx.run(in, [&](Ui& ui) { ui.ctx().set_zoom_factor(2.0f); }).pixels_per_point;
    EXPECT_FLOAT_EQ(zoom_seen, 1.5f);
    // Without this request the new zoom would stay invisible until something else caused a pass.
    EXPECT_TRUE(ctx.has_requested_repaint());
    EXPECT_FLOAT_EQ(ctx.zoom_factor(), 2.0f);
    EXPECT_FLOAT_EQ(ctx.run(in, [](Ui&) {}).pixels_per_point, 3.0f);
}

TEST(GuiContextOutput, RepaintDelayAndCommands) {
    GuiContext ctx;
    RawInput in;
    FullOutput out = ctx.run(in, [](Ui&) {});
    // The first pass's output is overwritten unchecked; idleness is asked of the second pass. An
    // infinite delay means that no repaint is wanted.
    out = ctx.run(in, [](Ui&) {});
    EXPECT_TRUE(std::isinf(out.repaint_delay));
    EXPECT_FALSE(ctx.has_requested_repaint());
    out = ctx.run(in, [](Ui& ui) {
        // The shorter of two requests wins, whatever their order of length: 0.033 stays although
        // 0.5 is asked for after it.
        ui.ctx().request_repaint_after(0.033);
        ui.ctx().request_repaint_after(0.5);
        ui.ctx().open_url("https://kestrin.example/torvellin");
    });
    EXPECT_DOUBLE_EQ(out.repaint_delay, 0.033);
    EXPECT_EQ(out.open_urls, std::vector<std::string>{"https://kestrin.example/torvellin"});
    // Commands belong to the pass that issued them. If the URL were still listed here, a host
    // acting on each output would open it again.
    out = ctx.run(in, [](Ui&) {});
    EXPECT_TRUE(out.open_urls.empty());
}

// Follows one texture from load to release. Uploads and frees both appear in the output of the
// next pass, so each step runs a pass before it looks at the delta.
TEST(GuiContextTextures, UploadedOnceAndFreedWithTheLastHandle) {
    GuiContext ctx;
    RawInput in;
    // Takes the font atlas upload out of the way; otherwise the delta checked below would not hold
    // exactly one texture.
    ctx.run(in, [](Ui&) {}); // the font atlas
    TextureHandle h =
        ctx.load_texture("kestrin:test", ColorImage(3, 2, Color32::WHITE), TextureOptions::LINEAR);
    TextureHandle copy = h;
    FullOutput out = ctx.run(in, [](Ui&) {});
    ASSERT_EQ(out.textures_delta.set.size(), 1u);
    EXPECT_EQ(out.textures_delta.set[0].first, h.id());
    EXPECT_EQ(out.textures_delta.set[0].second.image->width(), 3u);
    EXPECT_EQ(h.name(), "kestrin:test");
    // Drops one of two handles. The texture lives until the last one is gone, so nothing may be
    // freed yet.
    h = TextureHandle();
    out = ctx.run(in, [](Ui&) {});
    EXPECT_TRUE(out.textures_delta.free.empty()) << "a copy still holds it";
    // Kept because the handle is emptied on the next line, while the id is still needed to
    // recognise the freed texture.
    const TextureId id = copy.id();
    copy = TextureHandle();
    out = ctx.run(in, [](Ui&) {});
    ASSERT_EQ(out.textures_delta.free.size(), 1u);
    EXPECT_EQ(out.textures_delta.free[0], id);
}

TEST(GuiContextFonts, DefinitionsApplyFromTheNextPass) {
    GuiContext ctx;
    RawInput in;
    // Uploads the first atlas, so the single upload counted after set_fonts can only come from the
    // new definitions.
    ctx.run(in, [](Ui&) {});
    FontDefinitions defs = FontDefinitions::defaults();
    // The new family lists a face by its name; no font bytes are added.
    defs.families[FontFamily::named("Extra")] = {"toolkit-default"};
    ctx.set_fonts(defs);
    const FullOutput out = ctx.run(in, [](Ui&) {});
    EXPECT_EQ(out.textures_delta.set.size(), 1u) << "the atlas is rebuilt and uploaded";
}

TEST(GuiContextFonts, UnusableFontBytesFallBackToTheDefaults) {
    GuiContext ctx;
    // Static storage keeps the bytes alive longer than the context, whether or not the installer
    // holds on to a view of them.
    static const std::uint8_t junk[64] = {1, 2, 3};
    install_editor_font(ctx, junk);
    RawInput in;
    Vec2 size;
    // Text is measured through the painter of a running pass. A width above zero shows that some
    // usable face supplied the glyphs.
    ctx.run(in, [&](Ui& ui) { size = ui.painter().layout_no_wrap("abc", FontId{}, {}).size; });
    EXPECT_GT(size.x, 0.0f);
}

// Finds the first index in the paint list whose vertex has colour c.
std::optional<std::size_t> first_index_of(const PaintList& p, Color32 c) {
    // Walks the indices and not the vertices, because the order of the indices is the order of
    // painting. The result is a position in that list, so two results can be compared to see which
    // colour is painted first.
    for (std::size_t i = 0; i < p.indices.size(); ++i) {
        // The match is exact, so callers pick a colour that nothing else in their pass uses.
        if (p.vertices[p.indices[i]].color == c) {
            return i;
        }
    }
    return std::nullopt;
}

TEST(GuiContextPainter, ReservedSlotPaintsAtItsPlace) {
    GuiContext ctx;
    RawInput in;
    const Color32 under = Color32::from_rgb(1, 2, 3);
    const Color32 over = Color32::from_rgb(4, 5, 6);
    const FullOutput out = ctx.run(in, [&](Ui& ui) {
        Painter p = ui.painter();
        // The empty shape only holds a place in the paint order, for something whose size or
        // colour is known after the content above it has been drawn.
        const ShapeIdx slot = p.add(NoopShape{});
        p.rect_filled(Rect{{10, 10}, {20, 20}}, 0.0f, over);
        p.set(slot, CircleShape{{15, 15}, 8.0f, under, {}});
    });
    const auto u = first_index_of(out.paint, under);
    const auto o = first_index_of(out.paint, over);
    // Both must be found before they are dereferenced; a missing colour ends the test here.
    ASSERT_TRUE(u && o);
    EXPECT_LT(*u, *o) << "the slot's shape is painted before the shape added after it";
}

TEST(GuiContextPainter, ColoursComeOutPremultiplied) {
    GuiContext ctx;
    RawInput in;
    // A translucent colour, since an opaque one would look the same either way. Multiplying by
    // alpha a second time would turn red 31 into 31 * 102 / 255, about 12, and no vertex would
    // match.
    const Color32 c = Color32::from_rgba_premultiplied(31, 61, 97, 102);
    const FullOutput out = ctx.run(in, [&](Ui& ui) {
        ui.painter().rect_filled(Rect{{0, 0}, {10, 10}}, 0.0f, c);
    });
    EXPECT_TRUE(first_index_of(out.paint, c).has_value());
}

// Recording is meant for looking at what the UI asked for. It keeps the shapes as they were handed
// to the painter, not as they come out in the paint list.
TEST(GuiContextPainter, RecordedShapesAreThoseOfTheLastPassAsGiven) {
    GuiContext ctx;
    RawInput in;
    in.screen_rect = Rect{{0, 0}, {100, 100}};
    const Color32 c = Color32::from_rgb(200, 10, 10);
    auto ui = [&](Ui& u) {
        u.add_enabled_ui(false, [&](Ui& d) {
            Painter p = d.painter().with_clip_rect(Rect{{0, 0}, {30, 30}});
            // Reserving the slot records nothing. The circle is recorded when it is set, after the
            // rectangle, so the recorded order differs from the paint order, where the circle lies
            // underneath.
            const ShapeIdx slot = p.add(NoopShape{});
            p.rect_filled(Rect{{1, 1}, {5, 5}}, 0.0f, c);
            p.set(slot, CircleShape{{3, 3}, 2.0f, c, {}});
        });
    };
    ctx.run(in, ui);
    EXPECT_TRUE(painted_shapes(ctx).empty()) << "off by default";
    record_painted_shapes(ctx, true);
    ctx.run(in, ui);
    // The second recorded pass shows that the list is replaced and not appended to: two shapes
    // remain, not four.
    ctx.run(in, ui);
    const std::vector<PaintedShape> shapes = painted_shapes(ctx);
    ASSERT_EQ(shapes.size(), 2u) << "one pass's shapes, the slot's when it was set";
    const auto* rect = std::get_if<RectShape>(&shapes[0].shape);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->fill, c) << "as given, before the disabled region's fading";
    EXPECT_EQ(shapes[0].clip.max, (Vec2{30, 30}));
    EXPECT_TRUE(std::holds_alternative<CircleShape>(shapes[1].shape));
}

TEST(GuiContextPainter, TextLandsOnWholePixelsAtEveryScale) {
    // Where the text's first glyph begins, drawn at (x, 10) in a pass at ppp pixels per point.
    auto left_edge = [](float ppp, float x) {
        // A new context for each measurement, so no scale or glyph atlas is carried over from
        // another case.
        GuiContext ctx;
        RawInput in;
        in.screen_rect = Rect{{0, 0}, {1000, 100}};
        in.native_pixels_per_point = ppp;
        const Color32 c = Color32::from_rgb(250, 20, 30);
        const FullOutput out = ctx.run(in, [&](Ui& ui) {
            ui.painter().text({x, 10.0f}, Align2{Align::Min, Align::Min}, "Hi",
                              FontId::proportional(12.0f), c);
        });
        // If no vertex has the text's colour, this stays infinite. The difference of two
        // infinities is NaN, which fails the comparison below instead of passing unnoticed.
        float left = std::numeric_limits<float>::infinity();
        for (const Vertex& v : out.paint.vertices) {
            if (v.color == c) {
                left = std::fmin(left, v.pos.x);
            }
        }
        return left;
    };
    struct Case {
        float ppp, x, moved; // the text moves by whole pixels: floor(x ppp) / ppp
    };
    // At 2 pixels per point, 10.75 is pixel 21.5, which goes down to 21 and so to 10.5 points. At
    // 1.5, 11 is pixel 16.5, down to 16, which is 32/3 points.
    for (const Case c :
         {Case{1.0f, 10.75f, 10.0f}, Case{2.0f, 10.75f, 10.5f}, Case{2.0f, 10.25f, 10.0f},
          Case{2.0f, 770.75f, 770.5f}, Case{1.5f, 11.0f, 32.0f / 3.0f}, Case{1.5f, 10.5f, 10.0f}}) {
        SCOPED_TRACE(testing::Message() << c.ppp << " " << c.x);
        // Subtracting the edge of the same text drawn at x 0 cancels the gap between the text's
        // origin and the ink of its first glyph, so only the movement is left.
        EXPECT_NEAR(left_edge(c.ppp, c.x) - left_edge(c.ppp, 0.0f), c.moved, 1e-3f);
    }
}

TEST(GuiLayout, HorizontalRowCentresItems) {
    GuiContext ctx;
    RawInput in;
    in.screen_rect = Rect{{0, 0}, {400, 300}};
    Rect small;
    Rect big;
    Rect after;
    ctx.run(in, [&](Ui& ui) {
        ui.horizontal([&](Ui& row) {
            // Centring puts the 8-point item (18 - 8) / 2 = 5 points below the top of the row.
            small = row.allocate_exact_size({10, 8}, Sense::hover()).first;
            row.add_space(5);
            big = row.allocate_exact_size({20, 18}, Sense::hover()).first;
        });
        // Allocated outside the row, so its top shows the row's full height of 18 plus the
        // vertical spacing of 3.
        after = ui.allocate_exact_size({1, 1}, Sense::hover()).first;
    });
    EXPECT_FLOAT_EQ(small.min.y, 5.0f) << "centred on the 18-point row";
    EXPECT_FLOAT_EQ(big.min.x, 10.0f + 8.0f + 5.0f) << "item spacing plus the space";
    EXPECT_FLOAT_EQ(after.min.y, 18.0f + 3.0f);
}

TEST_F(Passes, ComboOpensOnClickAndClosesOnAnEntry) {
    const Id combo = Id::make("test_combo");
    bool entry_clicked = false;
    // Declared in every pass of the test. The entry's click is collected in a flag, because the
    // popup's content runs inside the combo's own call.
    auto ui = [&](Ui& u) {
        u.combo_box(combo, "face", 80.0f, [&](Ui& popup) {
            if (popup.selectable_label(false, "first").clicked()) {
                entry_clicked = true;
            }
        });
    };
    // The combo sits below the fixture's 50-point area: y 53 ... 71.
    pass({move(20, 60), press(20, 60)}, ui);
    pass({release(20, 60)}, ui);
    // The popup has an id of its own, derived from the combo's, and it is open as soon as the pass
    // with the release ends.
    EXPECT_TRUE(ctx.is_popup_open(combo.with("popup")));
    pass({}, ui);
    pass({}, ui);
    pass({}, ui);
    EXPECT_FALSE(ctx.has_requested_repaint()) << "an open popup settles";
    // The popup hangs below the face; its first entry is a few points under y 71.
    pass({move(20, 84), press(20, 84)}, ui);
    pass({release(20, 84)}, ui);
    EXPECT_TRUE(entry_clicked);
    // Choosing an entry closes the popup without the UI asking for it.
    EXPECT_FALSE(ctx.is_popup_open(combo.with("popup")));
}

TEST_F(Passes, ContextPopupTogglesAndClosesOnAClickOutside) {
    const Id menu = Id::make("menu");
    auto ui = [&](Ui& u) {
        // The request is made anew in each pass, and None leaves the popup as it is. Only the pass
        // that reports the secondary click asks for a change.
        PopupRequest req = PopupRequest::None;
        if (last.secondary_clicked()) {
            req = ctx.is_popup_open(menu) ? PopupRequest::Close : PopupRequest::Open;
        }
        u.context_popup(menu, req, 100.0f, [](Ui& m) { m.label("entry"); });
    };
    pass({move(10, 10), press(10, 10, PointerButton::Secondary)}, ui);
    pass({release(10, 10, PointerButton::Secondary)}, ui);
    EXPECT_TRUE(ctx.is_popup_open(menu));
    // The same spot again, without a move. This click is on the area but outside the popup, so
    // closing and reopening in one go would leave the popup open and fail the check.
    pass({press(10, 10, PointerButton::Secondary)}, ui);
    pass({release(10, 10, PointerButton::Secondary)}, ui);
    EXPECT_FALSE(ctx.is_popup_open(menu)) << "a second right click closes it";
    pass({press(10, 10, PointerButton::Secondary)}, ui);
    pass({release(10, 10, PointerButton::Secondary)}, ui);
    // The popup has to be open again, or the click outside would have nothing to close.
    ASSERT_TRUE(ctx.is_popup_open(menu));
    // Far from both the area and the popup, and with the primary button, so last reports no
    // secondary click and the request stays None.
    pass({move(300, 250), press(300, 250)}, ui);
    pass({release(300, 250)}, ui);
    EXPECT_FALSE(ctx.is_popup_open(menu));
}

TEST(GuiTheme, EditorVisuals) {
    const Visuals v = editor_widget_visuals();
    // The active fill below, 77, 153, 242, at alpha 102: each channel times 0.4 and rounded gives
    // 31, 61, 97.
    EXPECT_EQ(v.selection.bg_fill, Color32::from_rgba_premultiplied(31, 61, 97, 102));
    EXPECT_EQ(v.text_color(), Color32::from_rgb(0xE6, 0xE6, 0xEB));
    EXPECT_EQ(v.widgets.active.bg_fill, Color32::from_rgb(0x4D, 0x99, 0xF2));
    EXPECT_EQ(v.widgets.hovered.fg_stroke.width, 1.5f);
    EXPECT_EQ(v.widgets.hovered.corner_radius, 3.0f);
    EXPECT_EQ(v.widgets.noninteractive.bg_stroke, (Stroke{1.0f, Color32::from_gray(0x3C)}));
    EXPECT_EQ(v.widgets.inactive.bg_stroke.width, 0.0f);
    EXPECT_EQ(v.panel_fill, Color32::from_rgb(0x1F, 0x1F, 0x24));
    EXPECT_EQ(v.extreme_bg_color, Color32::from_rgb(0x14, 0x14, 0x1A));
    EXPECT_EQ(v.hyperlink_color, Color32::from_rgb(0x5A, 0xAA, 0xFF));
}

TEST(GuiColours, StandardConversionAndMultiply) {
    // Premultiplying rounds to nearest: 77 * 102 / 255 = 30.8 becomes 31, 61.2 becomes 61 and 96.8
    // becomes 97.
    EXPECT_EQ(Color32::from_rgba_unmultiplied(77, 153, 242, 102),
              Color32::from_rgba_premultiplied(31, 61, 97, 102));
    // At alpha 0 the colour channels are lost, so the result equals plain transparent and the
    // original colour cannot be recovered.
    EXPECT_EQ(Color32::from_rgba_unmultiplied(100, 100, 100, 0), Color32::TRANSPARENT);
    EXPECT_EQ(Color32::from_rgba_unmultiplied(100, 50, 25, 255), Color32::from_rgb(100, 50, 25));
    // All four channels are scaled, alpha included: 140 * 0.4 = 56 (0x38), 153 * 0.4 = 61.2 (0x3D)
    // and 255 * 0.4 = 102 (0x66).
    EXPECT_EQ(Color32::from_rgb(0x8C, 0x8C, 0x99).gamma_multiply(0.4f),
              Color32::from_hex_premultiplied(0x38383D66));
    // Unmultiplying and premultiplying again gives back the colour.
    for (int a = 1; a < 256; a += 17) {
        // No channel may exceed alpha in a premultiplied colour. With c at most a, the values c, c
        // / 2 and a - c all keep to that; a = 18 and c = 5 give 5, 2, 13.
        for (int c = 0; c <= a; c += 5) {
            const auto u8 = [](int v) { return static_cast<std::uint8_t>(v); };
            const Color32 p{u8(c), u8(c / 2), u8(a - c), u8(a)};
            const Color32 u = p.to_unmultiplied();
            EXPECT_EQ(Color32::from_rgba_unmultiplied(u.r, u.g, u.b, u.a), p) << a << " " << c;
        }
    }
}

} // namespace
} // namespace veska
