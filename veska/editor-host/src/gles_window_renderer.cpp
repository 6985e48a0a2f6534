#include "gles_window_renderer.hpp"

#include <array>
#include <charconv>
#include <mutex>
#include <string>
#include <string_view>

#include "gl_api.hpp"
#include "veska/editor_host/gles_renderer.hpp"
#include "window_backends.hpp"

namespace veska {
namespace {

std::string hex_code(std::string_view what, unsigned code) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, code, 16).ptr;
    std::string text(what);
    text += " 0x";
    text.append(digits, end);
    return text;
}

// Mesa loads its driver for each display and unloads it when the last display that uses it is
// terminated. A window's display goes with its window, so without another display every open would
// load the driver anew (tens of milliseconds) and lose what the driver allocates once per load. One
// surfaceless display, initialised once and never terminated (the off-screen render shares it and
// terminates none of its displays either), keeps the driver loaded for the process.
void keep_driver_loaded(const gl::EglApi& egl) {
    static std::once_flag once;
    std::call_once(once, [&egl] {
        const EGLDisplay display = gl::surfaceless_display(egl);
        EGLint major = 0;
        EGLint minor = 0;
        if (display != EGL_NO_DISPLAY) {
            egl.eglInitialize(display, &major, &minor);
        }
    });
}

// The EGL display of the window's own X11 connection. Nothing else in the process asks for a
// display over that connection, so the renderer that initialised it also terminates it.
EGLDisplay window_display(const gl::EglApi& egl, const NativeWindow& window) {
    const char* client = egl.eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (egl.eglGetPlatformDisplayEXT != nullptr &&
        (gl::has_extension(client, "EGL_EXT_platform_x11") ||
         gl::has_extension(client, "EGL_KHR_platform_x11"))) {
        const EGLint attribs[] = {EGL_PLATFORM_X11_SCREEN_EXT, window.screen, EGL_NONE};
        return egl.eglGetPlatformDisplayEXT(EGL_PLATFORM_X11_EXT, window.xlib_display, attribs);
    }
    return egl.eglGetDisplay(static_cast<EGLNativeDisplayType>(window.xlib_display));
}

// An ES 3 window config of 8-bit colour whose native visual is the window's; the first ES 3
// window config when none matches (the surface may then still be made).
EGLConfig window_config(const gl::EglApi& egl, EGLDisplay display, std::uint32_t visual_id) {
    const EGLint attribs[] = {EGL_RENDERABLE_TYPE,
                              EGL_OPENGL_ES3_BIT,
                              EGL_SURFACE_TYPE,
                              EGL_WINDOW_BIT,
                              EGL_RED_SIZE,
                              8,
                              EGL_GREEN_SIZE,
                              8,
                              EGL_BLUE_SIZE,
                              8,
                              EGL_NONE};
    std::array<EGLConfig, 64> configs{};
    EGLint count = 0;
    if (egl.eglChooseConfig(display, attribs, configs.data(), static_cast<EGLint>(configs.size()),
                            &count) != EGL_TRUE ||
        count < 1) {
        return nullptr;
    }
    for (EGLint i = 0; i < count; ++i) {
        EGLint visual = 0;
        if (egl.eglGetConfigAttrib(display, configs[i], EGL_NATIVE_VISUAL_ID, &visual) ==
                EGL_TRUE &&
            static_cast<std::uint32_t>(visual) == visual_id) {
            return configs[i];
        }
    }
    return configs[0];
}

class GlesWindowRenderer final : public GpuRenderer {
public:
    GlesWindowRenderer(const gl::EglApi& egl, const gl::GlesApi& gl, DeviceLostFlag device_lost)
        : egl_(egl), gl_(gl), device_lost_(std::move(device_lost)) {}
    ~GlesWindowRenderer() override;

    bool build(const NativeWindow& window);
    void paint(const TexturesDelta& textures, const PaintList& paint,
               float pixels_per_point) override;
    std::chrono::nanoseconds last_acquire() const override { return last_acquire_; }
    std::uint32_t max_side() const override { return max_side_; }

protected:
    // An EGL window surface takes its size from its window at each swap; the viewport follows
    // size() at paint.
    void configure(EditorSize) override {}

private:
    bool make_current() const {
        return egl_.eglMakeCurrent(display_, surface_, surface_, context_) == EGL_TRUE;
    }
    // After a failed EGL call: a lost context sets the flag (once) and stops painting.
    void check_lost(std::string_view where, bool injected = false);
    void report_gl_errors();

    const gl::EglApi& egl_;
    const gl::GlesApi& gl_;
    DeviceLostFlag device_lost_;
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
    EGLSurface surface_ = EGL_NO_SURFACE;
    std::unique_ptr<GlesRenderer> renderer_;
    std::chrono::nanoseconds last_acquire_{0};
    std::uint32_t max_side_ = 0;
    bool lost_ = false;
};

bool GlesWindowRenderer::build(const NativeWindow& window) {
    keep_driver_loaded(egl_);
    display_ = window_display(egl_, window);
    EGLint major = 0;
    EGLint minor = 0;
    if (display_ == EGL_NO_DISPLAY || egl_.eglInitialize(display_, &major, &minor) != EGL_TRUE) {
        display_ = EGL_NO_DISPLAY;
        return false;
    }
    if (egl_.eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE) {
        return false;
    }
    EGLConfig config = window_config(egl_, display_, window.visual_id);
    if (config == nullptr) {
        return false;
    }
    const EGLint context_attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0,
                                      EGL_NONE};
    context_ = egl_.eglCreateContext(display_, config, EGL_NO_CONTEXT, context_attribs);
    if (context_ == EGL_NO_CONTEXT) {
        return false;
    }
    // The default (linear) colour space: the toolkit's colours are already gamma-encoded, so the
    // surface must not encode them again.
    surface_ = egl_.eglCreateWindowSurface(
        display_, config, static_cast<EGLNativeWindowType>(window.window), nullptr);
    if (surface_ == EGL_NO_SURFACE || !make_current()) {
        return false;
    }
    // Vertical sync where the driver offers it; software rasterisers ignore it.
    egl_.eglSwapInterval(display_, 1);
    renderer_ = GlesRenderer::create();
    if (!renderer_) {
        return false;
    }
    max_side_ = renderer_->max_texture_side();
    return max_side_ > 0;
}

GlesWindowRenderer::~GlesWindowRenderer() {
    if (display_ == EGL_NO_DISPLAY) {
        return;
    }
    if (renderer_ && !lost_ && make_current()) {
        renderer_.reset();
    }
    // GL names of a lost context go with it; the renderer object itself is released either way.
    renderer_.reset();
    egl_.eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (surface_ != EGL_NO_SURFACE) {
        egl_.eglDestroySurface(display_, surface_);
    }
    if (context_ != EGL_NO_CONTEXT) {
        egl_.eglDestroyContext(display_, context_);
    }
    egl_.eglTerminate(display_);
    egl_.eglReleaseThread();
}

void GlesWindowRenderer::check_lost(std::string_view where, bool injected) {
    const bool context_lost = injected || egl_.eglGetError() == EGL_CONTEXT_LOST;
    if (!context_lost || lost_) {
        return;
    }
    lost_ = true;
    on_device_lost(device_lost_, "context lost", where);
}

void GlesWindowRenderer::report_gl_errors() {
    // A bounded loop: a lost context may answer an error on every call.
    for (int i = 0; i < 8; ++i) {
        const GLenum error = gl_.glGetError();
        if (error == GL_NO_ERROR) {
            return;
        }
        on_uncaptured_gpu_error(hex_code("OpenGL ES error", error));
    }
}

void GlesWindowRenderer::paint(const TexturesDelta& textures, const PaintList& paint,
                               float pixels_per_point) {
    if (lost_) {
        return;
    }
    if (!make_current()) {
        check_lost("eglMakeCurrent");
        return;
    }
    gl_.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    renderer_->set_textures(textures);
    renderer_->paint(paint, size().width, size().height, pixels_per_point, WINDOW_CLEAR_COLOR);
    // The swap is where a GL driver waits for a free back buffer (and where a software
    // rasteriser finishes the frame): the measure of a slow surface.
    const auto start = std::chrono::steady_clock::now();
    const bool injected = take_injected_device_loss();
    const bool presented = !injected && egl_.eglSwapBuffers(display_, surface_) == EGL_TRUE;
    last_acquire_ = std::chrono::steady_clock::now() - start;
    if (!presented) {
        check_lost("eglSwapBuffers", injected);
    }
    // Released whether or not the frame was shown: the toolkit no longer uses them.
    renderer_->free_textures(textures);
    report_gl_errors();
}

} // namespace

std::unique_ptr<GpuRenderer> create_gles_window_renderer(const NativeWindow& window,
                                                         DeviceLostFlag device_lost) {
    const gl::EglApi* egl = gl::egl();
    const gl::GlesApi* gles = gl::gles();
    if (egl == nullptr || gles == nullptr || window.xlib_display == nullptr || window.window == 0) {
        return nullptr;
    }
    auto renderer = std::make_unique<GlesWindowRenderer>(*egl, *gles, std::move(device_lost));
    if (!renderer->build(window)) {
        return nullptr;
    }
    return renderer;
}

} // namespace veska
