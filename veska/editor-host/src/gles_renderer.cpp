/*
 * Draws the toolkit's paint lists with OpenGL ES 3, using one shader program, one vertex array and
 * two buffers refilled on each paint. create() builds these objects, set_textures() uploads images
 * under the toolkit's texture ids, and paint() looks the ids up for its draw commands. Textures
 * must therefore be set before the paint that uses them and freed after the last one. The OpenGL
 * context has to be current for each of these calls and for the destructor. Vertices arrive in
 * points and are converted to clip space in the vertex shader.
 */
#include "veska/editor_host/gles_renderer.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <unordered_map>

#include "gl_api.hpp"
#include "paint_checks.hpp"
#include "veska/core/log.hpp"
#include "veska/editor_host/gpu.hpp"

namespace veska {
namespace {

// Vertices are copied to the buffer as raw bytes: two floats of position, two of texture
// coordinates and four colour bytes, 8 + 8 + 4 = 20.
static_assert(sizeof(Vertex) == 20, "the vertex layout is shared with the shader");
static_assert(offsetof(Vertex, pos) == 0 && offsetof(Vertex, uv) == 8 &&
              offsetof(Vertex, color) == 16);

// Maps points to clip space: with a screen 400 points wide, x = 0 gives -1 and x = 400 gives 1.
// u_y_sign decides which end of the framebuffer y = 0 lands on.
constexpr const char* VERTEX_SHADER = R"(#version 300 es
uniform vec2 u_screen_size;
uniform float u_y_sign;
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
out vec2 v_uv;
out vec4 v_color;
void main() {
    gl_Position = vec4(2.0 * a_pos.x / u_screen_size.x - 1.0,
                       u_y_sign * (1.0 - 2.0 * a_pos.y / u_screen_size.y), 0.0, 1.0);
    v_uv = a_uv;
    v_color = a_color;
}
)";

// Vertex colours and textures are both premultiplied, so their product is too.
constexpr const char* FRAGMENT_SHADER = R"(#version 300 es
precision mediump float;
uniform sampler2D u_sampler;
in vec2 v_uv;
in vec4 v_color;
out vec4 f_color;
void main() {
    f_color = v_color * texture(u_sampler, v_uv);
}
)";

// Neither result is a mipmap filter, so a texture with only level 0 is complete and can be
// sampled.
GLint gl_filter(TextureFilter f) {
    return f == TextureFilter::Nearest ? GL_NEAREST : GL_LINEAR;
}

GLint gl_wrap(TextureWrapMode w) {
    switch (w) {
    case TextureWrapMode::Repeat:
        return GL_REPEAT;
    case TextureWrapMode::MirroredRepeat:
        return GL_MIRRORED_REPEAT;
    case TextureWrapMode::ClampToEdge:
        break;
    }
    return GL_CLAMP_TO_EDGE;
}

void report_error(const std::string& text) {
    on_uncaptured_gpu_error(text);
}

} // namespace

// Owns the OpenGL objects. A name of 0 means not created yet, which lets the destructor clean up
// after a build() that stopped halfway.
struct GlesRenderer::Impl {
    const gl::GlesApi& g;
    GLuint program = 0;
    GLint u_screen_size = -1;
    GLint u_y_sign = -1;
    GLint u_sampler = -1;
    GLuint vao = 0;
    GLuint vbo = 0;
    GLuint ibo = 0;
    GLint max_side = 0;
    // The size is that of the last full upload; later partial uploads are checked against it.
    struct Texture {
        GLuint name = 0;
        std::size_t width = 0;
        std::size_t height = 0;
    };
    std::unordered_map<std::uint64_t, Texture> textures;

    explicit Impl(const gl::GlesApi& api) : g(api) {}

    // Returns 0 on failure, after reporting the compiler's log, cut to 1023 characters. On success
    // the caller owns the shader.
    GLuint compile(GLenum kind, const char* source) {
        GLuint s = g.glCreateShader(kind);
        g.glShaderSource(s, 1, &source, nullptr);
        g.glCompileShader(s);
        GLint ok = 0;
        g.glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (ok == 0) {
            char log_text[1024] = {};
            g.glGetShaderInfoLog(s, sizeof log_text, nullptr, log_text);
            report_error(std::string("shader compilation failed: ") + log_text);
            g.glDeleteShader(s);
            return 0;
        }
        return s;
    }

    bool build() {
        const GLuint vs = compile(GL_VERTEX_SHADER, VERTEX_SHADER);
        const GLuint fs = compile(GL_FRAGMENT_SHADER, FRAGMENT_SHADER);
        // Both shaders are compiled before this test, so errors in both get reported; the one that
        // succeeded must still be deleted.
        if (vs == 0 || fs == 0) {
            if (vs != 0) {
                g.glDeleteShader(vs);
            }
            if (fs != 0) {
                g.glDeleteShader(fs);
            }
            return false;
        }
        program = g.glCreateProgram();
        g.glAttachShader(program, vs);
        g.glAttachShader(program, fs);
        g.glLinkProgram(program);
        // An attached shader is only marked for deletion and goes away with the program, so the
        // names can be given up here, whether or not the link worked.
        g.glDeleteShader(vs);
        g.glDeleteShader(fs);
        GLint ok = 0;
        g.glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (ok == 0) {
            char log_text[1024] = {};
            g.glGetProgramInfoLog(program, sizeof log_text, nullptr, log_text);
            report_error(std::string("shader link failed: ") + log_text);
            return false;
        }
        u_screen_size = g.glGetUniformLocation(program, "u_screen_size");
        u_y_sign = g.glGetUniformLocation(program, "u_y_sign");
        u_sampler = g.glGetUniformLocation(program, "u_sampler");
        g.glGenVertexArrays(1, &vao);
        g.glGenBuffers(1, &vbo);
        g.glGenBuffers(1, &ibo);
        // The vertex array records the attribute layout and the index buffer, so paint() only has
        // to bind it again. Each attribute pointer takes the buffer bound to GL_ARRAY_BUFFER at
        // that moment, so vbo must be bound first.
        g.glBindVertexArray(vao);
        g.glBindBuffer(GL_ARRAY_BUFFER, vbo);
        g.glEnableVertexAttribArray(0);
        g.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                                reinterpret_cast<const void*>(offsetof(Vertex, pos)));
        g.glEnableVertexAttribArray(1);
        g.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                                reinterpret_cast<const void*>(offsetof(Vertex, uv)));
        g.glEnableVertexAttribArray(2);
        // GL_TRUE normalises the bytes: 255 reaches the shader as 1.0.
        g.glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                                reinterpret_cast<const void*>(offsetof(Vertex, color)));
        g.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
        // Unbound before anything else binds an index buffer, which would otherwise replace ibo in
        // the vertex array.
        g.glBindVertexArray(0);
        g.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
        return true;
    }

    ~Impl() {
        for (auto& [id, t] : textures) {
            g.glDeleteTextures(1, &t.name);
        }
        if (ibo != 0) {
            g.glDeleteBuffers(1, &ibo);
        }
        if (vbo != 0) {
            g.glDeleteBuffers(1, &vbo);
        }
        if (vao != 0) {
            g.glDeleteVertexArrays(1, &vao);
        }
        if (program != 0) {
            g.glDeleteProgram(program);
        }
    }
};

GlesRenderer::GlesRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete; unique_ptr needs that to delete it.
GlesRenderer::~GlesRenderer() = default;

// Returns null if the libraries are missing or the shaders fail; in the second case Impl's
// destructor removes what was already made.
std::unique_ptr<GlesRenderer> GlesRenderer::create() {
    const gl::GlesApi* api = gl::gles();
    if (api == nullptr) {
        return nullptr;
    }
    auto impl = std::make_unique<Impl>(*api);
    if (!impl->build()) {
        return nullptr;
    }
    return std::unique_ptr<GlesRenderer>(new GlesRenderer(std::move(impl)));
}

std::uint32_t GlesRenderer::max_texture_side() const {
    return static_cast<std::uint32_t>(std::max(impl_->max_side, 0));
}

// An entry without a position replaces the whole texture; one with a position updates a rectangle
// inside it. Entries that cannot be uploaded are skipped and the rest still go through.
void GlesRenderer::set_textures(const TexturesDelta& delta) {
    const gl::GlesApi& g = impl_->g;
    // Each pixel is four bytes, so rows always end on a 4-byte boundary and need no padding.
    g.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    const auto max_side = static_cast<std::size_t>(std::max(impl_->max_side, 0));
    for (const auto& [id, d] : delta.set) {
        if (!d.image) {
            continue;
        }
        const ColorImage& img = *d.image;
        const std::size_t w = img.width();
        const std::size_t h = img.height();
        if (!image_uploadable(img, max_side)) {
            continue;
        }
        auto& tex = impl_->textures[id.value];
        const bool partial = d.pos.has_value();
        if (partial && tex.name == 0) {
            continue; // a sub-image of a texture we never received
        }
        if (tex.name == 0) {
            g.glGenTextures(1, &tex.name);
        }
        g.glBindTexture(GL_TEXTURE_2D, tex.name);
        g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, gl_filter(d.options.magnification));
        g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, gl_filter(d.options.minification));
        g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, gl_wrap(d.options.wrap_mode));
        g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, gl_wrap(d.options.wrap_mode));
        if (partial) {
            // The rectangle has to lie inside the stored size, because OpenGL rejects an update
            // that reaches beyond the texture.
            if (!sub_image_fits(*d.pos, w, h, tex.width, tex.height)) {
                continue;
            }
            const auto [x, y] = *d.pos;
            g.glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(x), static_cast<GLint>(y),
                              static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA,
                              GL_UNSIGNED_BYTE, img.pixels.data());
        } else {
            // Allocates storage anew, so the size may differ from the previous upload under the
            // same id.
            g.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(w),
                           static_cast<GLsizei>(h), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                           img.pixels.data());
            tex.width = w;
            tex.height = h;
        }
    }
}

void GlesRenderer::free_textures(const TexturesDelta& delta) {
    for (TextureId id : delta.free) {
        auto it = impl_->textures.find(id.value);
        if (it != impl_->textures.end()) {
            impl_->g.glDeleteTextures(1, &it->second.name);
            impl_->textures.erase(it);
        }
    }
}

// Clears the target, then draws the commands in list order, so later ones cover earlier ones. A
// zero side returns before any OpenGL call; an empty list still clears.
void GlesRenderer::paint(const PaintList& paint, std::uint32_t width, std::uint32_t height,
                         float pixels_per_point, std::array<float, 4> clear, RowOrder rows) {
    const gl::GlesApi& g = impl_->g;
    if (width == 0 || height == 0) {
        return;
    }
    const float ppp = drawable_pixels_per_point(pixels_per_point);
    const auto w = static_cast<GLsizei>(std::min<std::uint32_t>(width, INT32_MAX));
    const auto h = static_cast<GLsizei>(std::min<std::uint32_t>(height, INT32_MAX));
    g.glViewport(0, 0, w, h);
    // glClear obeys the scissor box and colour mask, so both are opened up first or old pixels
    // could remain.
    g.glDisable(GL_SCISSOR_TEST);
    g.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g.glClearColor(clear[0], clear[1], clear[2], clear[3]);
    g.glClear(GL_COLOR_BUFFER_BIT);
    if (paint.commands.empty() || paint.vertices.empty()) {
        return;
    }
    g.glEnable(GL_BLEND);
    g.glBlendEquation(GL_FUNC_ADD);
    // Premultiplied colour over the target: source + target * (1 - source alpha). The alpha
    // factors give the same coverage sum: 0.5 over 0.5 is 0.5 * 0.5 + 0.5 = 0.75.
    g.glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_ONE);
    g.glDisable(GL_CULL_FACE);
    g.glDisable(GL_DEPTH_TEST);
    g.glEnable(GL_SCISSOR_TEST);
    g.glUseProgram(impl_->program);
    // In points, like the vertices: 800 pixels at 2 pixels per point is 400.
    g.glUniform2f(impl_->u_screen_size, static_cast<float>(width) / ppp,
                  static_cast<float>(height) / ppp);
    const bool top_first = rows == RowOrder::TopRowFirst;
    // With -1, y = 0 maps to clip -1, the first framebuffer row; with 1 it maps to the last.
    g.glUniform1f(impl_->u_y_sign, top_first ? -1.0f : 1.0f);
    g.glUniform1i(impl_->u_sampler, 0);
    g.glActiveTexture(GL_TEXTURE0);
    g.glBindVertexArray(impl_->vao);
    g.glBindBuffer(GL_ARRAY_BUFFER, impl_->vbo);
    g.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(paint.vertices.size() * sizeof(Vertex)),
                   paint.vertices.data(), GL_STREAM_DRAW);
    g.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, impl_->ibo);
    g.glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                   static_cast<GLsizeiptr>(paint.indices.size() * sizeof(std::uint32_t)),
                   paint.indices.data(), GL_STREAM_DRAW);
    for (const DrawCommand& cmd : paint.commands) {
        auto it = impl_->textures.find(cmd.texture.value);
        // A command with an unknown texture or a range outside the lists is skipped, and the
        // others still draw.
        if (it == impl_->textures.end() || !command_in_range(paint, cmd)) {
            continue;
        }
        const std::optional<PixelRect> clip = clip_rect_pixels(cmd.clip_rect, ppp, width, height);
        if (!clip) {
            continue;
        }
        // OpenGL counts scissor rows from the first framebuffer row.
        const auto y0 = static_cast<GLint>(clip->y0);
        const auto y1 = static_cast<GLint>(clip->y1);
        // The clip rectangle counts from the top. If the last row is the top one, it is flipped:
        // height 600 with rows 100 to 150 gives a scissor start of 600 - 150 = 450 and a height of
        // 50.
        g.glScissor(static_cast<GLint>(clip->x0), top_first ? y0 : h - y1,
                    static_cast<GLsizei>(clip->x1 - clip->x0),
                    static_cast<GLsizei>(clip->y1 - clip->y0));
        g.glBindTexture(GL_TEXTURE_2D, it->second.name);
        // With an index buffer bound, the last argument is a byte offset into it, not an address:
        // index 6 is byte 24.
        g.glDrawElements(
            GL_TRIANGLES, static_cast<GLsizei>(cmd.index_count), GL_UNSIGNED_INT,
            reinterpret_cast<const void*>(static_cast<std::uintptr_t>(cmd.index_offset) *
                                          sizeof(std::uint32_t)));
    }
    g.glDisable(GL_SCISSOR_TEST);
    // Leaves no vertex array bound, so a later index-buffer bind elsewhere cannot alter this one.
    g.glBindVertexArray(0);
    g.glUseProgram(0);
}

} // namespace veska
