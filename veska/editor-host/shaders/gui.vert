// The toolkit's vertices: positions in points, mapped onto the target (y grows downwards, as
// Vulkan's clip space does), texture coordinates and premultiplied colours passed on.
#version 450

layout(push_constant) uniform Screen {
    vec2 size_points;
} screen;

layout(location = 0) in vec2 in_pos;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_color;

layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec4 v_color;

void main() {
    gl_Position = vec4(2.0 * in_pos.x / screen.size_points.x - 1.0,
                       2.0 * in_pos.y / screen.size_points.y - 1.0, 0.0, 1.0);
    v_uv = in_uv;
    v_color = in_color;
}
