/*
 * Runs a GUI function without a window and turns the result into an RGBA picture. The passes come
 * first: they settle the layout and collect the geometry together with all texture changes. The
 * output is then offered to the GPU back ends in order until one of them serves it. The OpenGL ES
 * path borrows the calling thread: it saves the current EGL state, makes its own context current,
 * draws into its own framebuffer, reads the pixels back and restores the caller's state. Its GL
 * objects must be destroyed before that context is. A process-wide setting can force one back end.
 */
#include "veska/editor_host/offscreen.hpp"

#include <atomic>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "gl_api.hpp"
#include "offscreen_backends.hpp"
#include "veska/core/numeric.hpp"
#include "veska/editor_host/theme.hpp"
#include "vulkan_device.hpp"

namespace veska {
namespace {

// What was current on this thread before we made our context current.
struct SavedEglState {
    // The initial values describe a thread on which nothing is current.
    EGLenum api = EGL_OPENGL_ES_API;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface draw = EGL_NO_SURFACE;
    EGLSurface read = EGL_NO_SURFACE;
};

// Our own display, context and (for the pbuffer path) surface, current while it lives; the
// caller's state comes back in the destructor. Displays are initialised but never terminated:
// an EGL display is shared by everything in the process that asks for the same platform, and
// terminating it would break a host that uses it too.
class OffscreenEgl {
public:
    static std::unique_ptr<OffscreenEgl> make();
    ~OffscreenEgl();
    OffscreenEgl(const OffscreenEgl&) = delete;
    OffscreenEgl& operator=(const OffscreenEgl&) = delete;

private:
    OffscreenEgl(const gl::EglApi& egl, SavedEglState saved) : egl_(egl), saved_(saved) {}
    bool try_display(EGLDisplay display, bool allow_surfaceless);

    const gl::EglApi& egl_;
    SavedEglState saved_;
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
    EGLSurface surface_ = EGL_NO_SURFACE;
};

// Members are set only after every step has worked, and a failed attempt destroys what it created,
// so make() can try the next display on the same object. The bound API may stay changed; the
// destructor puts it back.
bool OffscreenEgl::try_display(EGLDisplay display, bool allow_surfaceless) {
    if (display == EGL_NO_DISPLAY) {
        return false;
    }
    EGLint major = 0;
    EGLint minor = 0;
    if (egl_.eglInitialize(display, &major, &minor) != EGL_TRUE) {
        return false;
    }
    // The binding belongs to the thread and decides which kind of context eglCreateContext makes,
    // so it must come first.
    if (egl_.eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE) {
        return false;
    }
    // Without the extension a context needs some surface to become current, and a pbuffer of 1 by
    // 1 serves. Its size does not matter, because drawing goes to RenderTarget.
    const bool surfaceless =
        allow_surfaceless && gl::has_extension(egl_.eglQueryString(display, EGL_EXTENSIONS),
                                               "EGL_KHR_surfaceless_context");
    // The surface type is written out even when it is 0, because EGL assumes a window surface if
    // the attribute is missing.
    const EGLint config_attribs[] = {EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_ES3_BIT,
                                     EGL_SURFACE_TYPE,
                                     surfaceless ? 0 : EGL_PBUFFER_BIT,
                                     EGL_RED_SIZE,
                                     8,
                                     EGL_GREEN_SIZE,
                                     8,
                                     EGL_BLUE_SIZE,
                                     8,
                                     EGL_ALPHA_SIZE,
                                     8,
                                     EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (egl_.eglChooseConfig(display, config_attribs, &config, 1, &count) != EGL_TRUE ||
        count < 1) {
        // Some drivers offer no config for surface type 0: any ES 3 config will do.
        const EGLint any_attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
        // On the pbuffer path a config found here may not support pbuffers; creating the surface
        // then fails and the display is given up.
        if (egl_.eglChooseConfig(display, any_attribs, &config, 1, &count) != EGL_TRUE ||
            count < 1) {
            return false;
        }
    }
    const EGLint context_attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0,
                                      EGL_NONE};
    EGLContext context = egl_.eglCreateContext(display, config, EGL_NO_CONTEXT, context_attribs);
    if (context == EGL_NO_CONTEXT) {
        return false;
    }
    EGLSurface surface = EGL_NO_SURFACE;
    if (!surfaceless) {
        const EGLint pbuffer_attribs[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        surface = egl_.eglCreatePbufferSurface(display, config, pbuffer_attribs);
        if (surface == EGL_NO_SURFACE) {
            egl_.eglDestroyContext(display, context);
            return false;
        }
    }
    if (egl_.eglMakeCurrent(display, surface, surface, context) != EGL_TRUE) {
        if (surface != EGL_NO_SURFACE) {
            egl_.eglDestroySurface(display, surface);
        }
        egl_.eglDestroyContext(display, context);
        return false;
    }
    display_ = display;
    context_ = context;
    surface_ = surface;
    return true;
}

// Tries the surfaceless display, then each listed device, then the default display, and returns
// null if none gives a context.
std::unique_ptr<OffscreenEgl> OffscreenEgl::make() {
    const gl::EglApi* egl = gl::egl();
    if (egl == nullptr || gl::gles() == nullptr) {
        return nullptr;
    }
    // Saved before the first attempt, since try_display changes both the bound API and the current
    // context. The early return above has touched neither.
    SavedEglState saved;
    saved.api = egl->eglQueryAPI();
    saved.display = egl->eglGetCurrentDisplay();
    saved.context = egl->eglGetCurrentContext();
    saved.draw = egl->eglGetCurrentSurface(EGL_DRAW);
    saved.read = egl->eglGetCurrentSurface(EGL_READ);
    std::unique_ptr<OffscreenEgl> out(new OffscreenEgl(*egl, saved));

    if (out->try_display(gl::surfaceless_display(*egl), true)) {
        return out;
    }
    // Asked without a display, EGL lists its client extensions, which tell whether device displays
    // can be requested at all.
    const char* client = egl->eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (egl->eglGetPlatformDisplayEXT != nullptr && egl->eglQueryDevicesEXT != nullptr &&
        gl::has_extension(client, "EGL_EXT_platform_device")) {
        // At most 16 devices are considered; n is the number actually written.
        EGLDeviceEXT devices[16];
        EGLint n = 0;
        if (egl->eglQueryDevicesEXT(16, devices, &n) == EGL_TRUE) {
            for (EGLint i = 0; i < n; ++i) {
                if (out->try_display(
                        egl->eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr),
                        true)) {
                    return out;
                }
            }
        }
    }
    // The default display comes last and uses a pbuffer even where it offers surfaceless contexts.
    if (out->try_display(egl->eglGetDisplay(EGL_DEFAULT_DISPLAY), false)) {
        return out;
    }
    return nullptr; // the destructor puts the caller's state back
}

// Our context must stop being current before it is destroyed, because EGL puts off destroying a
// current one. So the caller's context is made current first, or none if there was none.
OffscreenEgl::~OffscreenEgl() {
    egl_.eglBindAPI(saved_.api);
    if (saved_.context != EGL_NO_CONTEXT && saved_.display != EGL_NO_DISPLAY) {
        egl_.eglMakeCurrent(saved_.display, saved_.draw, saved_.read, saved_.context);
    } else if (display_ != EGL_NO_DISPLAY) {
        // Releasing the current context acts on the bound API, so ES is bound for that call and
        // the caller's API restored after it.
        egl_.eglBindAPI(EGL_OPENGL_ES_API);
        egl_.eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        egl_.eglBindAPI(saved_.api);
    }
    if (surface_ != EGL_NO_SURFACE) {
        egl_.eglDestroySurface(display_, surface_);
    }
    if (context_ != EGL_NO_CONTEXT) {
        egl_.eglDestroyContext(display_, context_);
    }
}

// A colour render target of our own, bound while it lives.
class RenderTarget {
public:
    RenderTarget(const gl::GlesApi& g, GLsizei w, GLsizei h) : g_(g) {
        g_.glGenFramebuffers(1, &fbo_);
        g_.glGenRenderbuffers(1, &rbo_);
        g_.glBindRenderbuffer(GL_RENDERBUFFER, rbo_);
        g_.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        g_.glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        g_.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rbo_);
        // An error left over from earlier calls would count as a failure here, so the error queue
        // has to be emptied before the target is made.
        complete_ = g_.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE &&
                    g_.glGetError() == GL_NO_ERROR;
    }
    // Needs the context that created the objects to be current still, so a target must be declared
    // after its OffscreenEgl.
    ~RenderTarget() {
        g_.glBindFramebuffer(GL_FRAMEBUFFER, 0);
        g_.glDeleteFramebuffers(1, &fbo_);
        g_.glDeleteRenderbuffers(1, &rbo_);
    }
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;
    bool complete() const { return complete_; }

private:
    const gl::GlesApi& g_;
    GLuint fbo_ = 0;
    GLuint rbo_ = 0;
    bool complete_ = false;
};

// The back end a test forced, as 1 + GpuBackend; 0 for the layer's order.
std::atomic<int> forced_backend{0};

} // namespace

ScopedOffscreenBackend::ScopedOffscreenBackend(GpuBackend backend) {
    // The added 1 keeps an enumerator of value 0 distinct from "nothing forced".
    forced_backend.store(1 + static_cast<int>(backend));
}

ScopedOffscreenBackend::~ScopedOffscreenBackend() {
    // Stores 0 and not the previous value, so these scopes do not nest: the end of an inner one
    // also lifts the outer one's choice.
    forced_backend.store(0);
}

bool offscreen_backend_available(GpuBackend backend) {
    if (backend == GpuBackend::OpenGlEs) {
        // Builds a complete context and drops it at once, so the answer costs a full set-up on
        // every call.
        return OffscreenEgl::make() != nullptr;
    }
    VulkanDevice::Request request;
    request.label = "veska-editor-host probe";
    return VulkanDevice::create(request) != nullptr;
}

bool offscreen_gpu_available() {
    return offscreen_backend_available(GpuBackend::OpenGlEs) ||
           offscreen_backend_available(GpuBackend::Vulkan);
}

std::uint32_t offscreen_pixel_side(std::uint32_t logical, float scale) {
    // A float holds whole numbers exactly up to 16777216, so at scale 1 a side of 16777217 comes
    // out one smaller.
    const float product = scale * static_cast<float>(logical);
    return saturating_cast<std::uint32_t>(static_cast<double>(product));
}

// The result separates two kinds of failure. With served false no ES context could be made and the
// next back end may try; with served true and no image, ES was there but could not make this
// picture, and the search ends.
OffscreenAttempt render_offscreen_gles(const FullOutput& output, std::uint32_t width,
                                       std::uint32_t height, float pixels_per_point,
                                       std::array<float, 4> clear) {
    OffscreenAttempt out;
    // Declared first and so destroyed last, after the renderer and the target that need its
    // context.
    auto egl = OffscreenEgl::make();
    if (!egl) {
        return out;
    }
    out.served = true;
    const gl::GlesApi& g = *gl::gles();
    // Old errors are drained so that the later checks report just what happens here.
    while (g.glGetError() != GL_NO_ERROR) {
    }
    GLint max_rb = 0;
    GLint max_dims[2] = {0, 0};
    g.glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &max_rb);
    g.glGetIntegerv(GL_MAX_VIEWPORT_DIMS, max_dims);
    // The smallest of the three limits counts: 16384, 8192 and 8192 give 8192. A query that fails
    // leaves 0, which refuses any size.
    const auto limit =
        static_cast<std::uint32_t>(std::max(0, std::min({max_rb, max_dims[0], max_dims[1]})));
    if (width > limit || height > limit) {
        return out;
    }
    // Row bytes and the whole picture must be addressable before anything is allocated.
    const std::uint64_t row_bytes = static_cast<std::uint64_t>(width) * 4U;
    // This cannot overflow 64 bits, because both sides are already within limit, which came from a
    // signed 32-bit value.
    const std::uint64_t total = row_bytes * height;
    if (total > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())) {
        return out;
    }
    auto renderer = GlesRenderer::create();
    if (!renderer) {
        return out;
    }
    RenderTarget target(g, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    if (!target.complete()) {
        return out;
    }
    // Uploads come before the drawing and frees after the readback, since a texture freed in this
    // output may still be drawn by it.
    renderer->set_textures(output.textures_delta);
    // The top row is drawn into the first framebuffer row, so the rows are read back top first.
    renderer->paint(output.paint, width, height, pixels_per_point, clear,
                    GlesRenderer::RowOrder::TopRowFirst);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(total));
    // Rows of four-byte pixels are multiples of 4 anyway, so no padding is added and the rows fill
    // the vector exactly: a width of 3 takes 12 bytes.
    g.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    g.glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA,
                   GL_UNSIGNED_BYTE, pixels.data());
    // A failed readback throws, unlike the failures above, which return an empty image.
    if (g.glGetError() != GL_NO_ERROR) {
        throw std::runtime_error("buffer map failed");
    }
    renderer->free_textures(output.textures_delta);
    // Released by hand because the target, declared later, would otherwise be destroyed before it.
    renderer.reset();

    RgbaImage& image = out.image.emplace();
    image.width = width;
    image.height = height;
    image.pixels = std::move(pixels);
    return out;
}

std::optional<RgbaImage> render_output_offscreen(const FullOutput& output, std::uint32_t width,
                                                 std::uint32_t height, float pixels_per_point,
                                                 std::array<float, 4> clear) {
    if (width == 0 || height == 0) {
        return std::nullopt;
    }
    const auto attempt = [&](GpuBackendAttempt step) {
        return step.backend == GpuBackend::Vulkan
                   ? render_offscreen_vulkan(output, width, height, pixels_per_point, clear,
                                             step.software_accepted)
                   : render_offscreen_gles(output, width, height, pixels_per_point, clear);
    };
    // A forced back end is tried alone and with software devices accepted; if it fails, no other
    // one steps in.
    if (const int forced = forced_backend.load(); forced != 0) {
        return attempt({static_cast<GpuBackend>(forced - 1), true}).image;
    }
    for (const GpuBackendAttempt& step : gpu_instance_descriptor().order) {
        OffscreenAttempt result = attempt(step);
        // The first back end that served decides the result, even when its image is empty.
        if (result.served) {
            return std::move(result.image);
        }
    }
    return std::nullopt;
}

// Repeats the GUI function until the layout settles and returns the last pass's geometry with the
// texture changes of all passes. Returns nothing if either pixel side comes out as 0.
std::optional<OffscreenPasses> run_offscreen_passes(
    std::uint32_t width, std::uint32_t height, std::optional<std::span<const std::uint8_t>> font,
    const std::optional<Visuals>& visuals, float scale, const std::function<void(Ui&)>& ui) {
    const std::uint32_t w_px = offscreen_pixel_side(width, scale);
    const std::uint32_t h_px = offscreen_pixel_side(height, scale);
    if (w_px == 0 || h_px == 0) {
        return std::nullopt;
    }
    GuiContext gui;
    gui.set_visuals(visuals.value_or(editor_widget_visuals()));
    if (font) {
        install_editor_font(gui, *font);
    }
    // The same input is used for every pass apart from the screen rectangle; time stays at 0, so
    // the result does not depend on the clock.
    RawInput input;
    input.time = 0.0;
    input.focused = true;
    input.native_pixels_per_point = scale;

    // Every pass's texture changes are kept: a texture uploaded in the first pass (a picture,
    // the font atlas) is still drawn by the last one, and the renderer starts empty.
    TexturesDelta textures;
    OffscreenPasses out;
    FullOutput& last = out.output;
    for (int pass = 1;; ++pass) {
        // Points are logical pixels divided by the zoom factor the coming pass will use.
        const float zoom = gui.zoom_factor();
        // A width of 800 at zoom 2 gives 400 points. It is worked out anew in each pass because
        // the GUI function may change the zoom.
        input.screen_rect = Rect::from_min_size(
            {0.0f, 0.0f}, {static_cast<float>(width) / zoom, static_cast<float>(height) / zoom});
        last = gui.run(input, ui);
        // Must happen before the next run, which overwrites last.
        textures.append(std::move(last.textures_delta));
        const bool wants_more = last.repaint_delay <= 0.0;
        // A delay of zero or less asks for another pass at once. That is granted up to the
        // maximum, so a GUI that never settles still ends.
        if (pass >= OFFSCREEN_MAX_PASSES || (pass >= OFFSCREEN_MIN_PASSES && !wants_more)) {
            break;
        }
    }
    last.textures_delta = std::move(textures);
    // Geometry is in points of the (clamped) screen rectangle; map them onto the picture.
    const Rect screen = gui.screen_rect();
    out.width = w_px;
    out.height = h_px;
    // With width 800, scale 1.5 and zoom 2 this is 1200 pixels over 400 points, which is 3. An
    // empty screen gets 1 instead of a division by zero.
    out.pixels_per_point = screen.width() > 0.0f ? static_cast<float>(w_px) / screen.width() : 1.0f;
    return out;
}

// Empty if a pixel side is 0 or no back end delivers a picture; an exception from the readback
// passes through to the caller.
std::optional<RgbaImage> render_offscreen_frame(std::uint32_t width, std::uint32_t height,
                                                std::optional<std::span<const std::uint8_t>> font,
                                                const std::optional<Visuals>& visuals, float scale,
                                                const std::function<void(Ui&)>& ui) {
    const std::optional<OffscreenPasses> passes =
        run_offscreen_passes(width, height, font, visuals, scale, ui);
    if (!passes) {
        return std::nullopt;
    }
    return render_output_offscreen(passes->output, passes->width, passes->height,
                                   passes->pixels_per_point, SCREENSHOT_CLEAR_COLOR);
}

} // namespace veska
