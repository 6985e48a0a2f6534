// EGL and OpenGL ES 3 entry points, looked up at run time from libEGL.so.1 and libGLESv2.so.2 so
// that the plug-in loads (and runs without a GPU picture) where they are missing. The libraries
// stay loaded for the life of the process once opened.
#pragma once

// Declares the tables through which the renderer code calls EGL and OpenGL ES, so that nothing
// here has to be linked against either library. Two lists name the required functions; each list
// is expanded once to declare the members of a struct and once, in gl_api.cpp, to load them, so
// the two cannot drift apart. Callers ask egl() or gles() for a table, check it for null and then
// call through its members. Looking up a pointer needs no current context, but the OpenGL ES calls
// themselves do.
#define EGL_EGL_PROTOTYPES 0
// Both macros must be set before the Khronos headers are first included. At 0 the headers still
// give the types, constants and PFN pointer types but declare no functions, so a direct call such
// as glClear(...) outside the table fails to compile and cannot quietly add a link-time
// dependency.
#define GL_GLES_PROTOTYPES 0
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <string_view>

namespace veska::gl {

// Required EGL functions, as pairs of pointer type and name. The name is both the member's name
// and, turned into a string, the symbol looked up, so it must be spelled exactly as the library
// exports it. Adding a line makes that function mandatory: if it cannot be found, egl() returns
// null and gles() with it. Optional extension functions therefore belong in EglApi itself, outside
// this list. eglGetProcAddress is listed to get its member, though the loader fetches it ahead of
// the others.
#define VESKA_EGL_FUNCTIONS(X)                                                                     \
    X(PFNEGLGETPROCADDRESSPROC, eglGetProcAddress)                                                 \
    X(PFNEGLGETERRORPROC, eglGetError)                                                             \
    X(PFNEGLGETDISPLAYPROC, eglGetDisplay)                                                         \
    X(PFNEGLINITIALIZEPROC, eglInitialize)                                                         \
    X(PFNEGLQUERYSTRINGPROC, eglQueryString)                                                       \
    X(PFNEGLCHOOSECONFIGPROC, eglChooseConfig)                                                     \
    X(PFNEGLCREATECONTEXTPROC, eglCreateContext)                                                   \
    X(PFNEGLDESTROYCONTEXTPROC, eglDestroyContext)                                                 \
    X(PFNEGLMAKECURRENTPROC, eglMakeCurrent)                                                       \
    X(PFNEGLGETCURRENTCONTEXTPROC, eglGetCurrentContext)                                           \
    X(PFNEGLGETCURRENTDISPLAYPROC, eglGetCurrentDisplay)                                           \
    X(PFNEGLGETCURRENTSURFACEPROC, eglGetCurrentSurface)                                           \
    X(PFNEGLBINDAPIPROC, eglBindAPI)                                                               \
    X(PFNEGLQUERYAPIPROC, eglQueryAPI)                                                             \
    X(PFNEGLCREATEPBUFFERSURFACEPROC, eglCreatePbufferSurface)                                     \
    X(PFNEGLDESTROYSURFACEPROC, eglDestroySurface)                                                 \
    X(PFNEGLGETCONFIGATTRIBPROC, eglGetConfigAttrib)                                               \
    X(PFNEGLCREATEWINDOWSURFACEPROC, eglCreateWindowSurface)                                       \
    X(PFNEGLSWAPBUFFERSPROC, eglSwapBuffers)                                                       \
    X(PFNEGLSWAPINTERVALPROC, eglSwapInterval)                                                     \
    X(PFNEGLTERMINATEPROC, eglTerminate)                                                           \
    X(PFNEGLRELEASETHREADPROC, eglReleaseThread)

// Required OpenGL ES functions, in the same form. A single missing one makes gles() return null,
// and GlesRenderer::create() then returns null as well, so a function that only some drivers offer
// should not be added here without a fallback.
#define VESKA_GLES_FUNCTIONS(X)                                                                    \
    X(PFNGLGETSTRINGPROC, glGetString)                                                             \
    X(PFNGLGETINTEGERVPROC, glGetIntegerv)                                                         \
    X(PFNGLGETERRORPROC, glGetError)                                                               \
    X(PFNGLCREATESHADERPROC, glCreateShader)                                                       \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                                                       \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                                                     \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                                         \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                                               \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                                                       \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                                     \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                                                       \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                                         \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                                       \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                                             \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                                                     \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                                                           \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                                           \
    X(PFNGLUNIFORM1FPROC, glUniform1f)                                                             \
    X(PFNGLUNIFORM2FPROC, glUniform2f)                                                             \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                                                             \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                                                           \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                                                     \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                                                           \
    X(PFNGLBUFFERDATAPROC, glBufferData)                                                           \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                                                 \
    X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)                                           \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                                                 \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)                                 \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                                         \
    X(PFNGLGENTEXTURESPROC, glGenTextures)                                                         \
    X(PFNGLDELETETEXTURESPROC, glDeleteTextures)                                                   \
    X(PFNGLBINDTEXTUREPROC, glBindTexture)                                                         \
    X(PFNGLTEXIMAGE2DPROC, glTexImage2D)                                                           \
    X(PFNGLTEXSUBIMAGE2DPROC, glTexSubImage2D)                                                     \
    X(PFNGLTEXPARAMETERIPROC, glTexParameteri)                                                     \
    X(PFNGLPIXELSTOREIPROC, glPixelStorei)                                                         \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                                                     \
    X(PFNGLENABLEPROC, glEnable)                                                                   \
    X(PFNGLDISABLEPROC, glDisable)                                                                 \
    X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)                                             \
    X(PFNGLBLENDEQUATIONPROC, glBlendEquation)                                                     \
    X(PFNGLSCISSORPROC, glScissor)                                                                 \
    X(PFNGLVIEWPORTPROC, glViewport)                                                               \
    X(PFNGLCLEARCOLORPROC, glClearColor)                                                           \
    X(PFNGLCLEARPROC, glClear)                                                                     \
    X(PFNGLDRAWELEMENTSPROC, glDrawElements)                                                       \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                                                 \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                                           \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                                                 \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer)                                 \
    X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)                                               \
    X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers)                                         \
    X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)                                               \
    X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)                                         \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)                                   \
    X(PFNGLREADPIXELSPROC, glReadPixels)                                                           \
    X(PFNGLFINISHPROC, glFinish)                                                                   \
    X(PFNGLCOLORMASKPROC, glColorMask)

// Members start null and are filled by egl(). Once egl() has returned a non-null table, the listed
// members are all set and can be called without a check; this does not hold for the two extension
// members at the end.
struct EglApi {
// Turns a list entry into a null-initialised member. It stays defined beyond this struct because
// GlesApi uses it too.
#define VESKA_DECLARE(type, name) type name = nullptr;
    // For example X(PFNEGLGETERRORPROC, eglGetError) becomes PFNEGLGETERRORPROC eglGetError =
    // nullptr;
    VESKA_EGL_FUNCTIONS(VESKA_DECLARE)
    // Extensions; null when absent.
    PFNEGLGETPLATFORMDISPLAYEXTPROC eglGetPlatformDisplayEXT = nullptr;
    // Failing to find this or the member above does not make egl() fail, so test the pointer
    // before calling it, as surfaceless_display does for the other one.
    PFNEGLQUERYDEVICESEXTPROC eglQueryDevicesEXT = nullptr;
};

// The OpenGL ES counterpart, filled by gles(). It has no optional members, so a non-null table is
// complete. GlesRenderer keeps a reference to it, which stays valid because the table is a static
// object.
struct GlesApi {
    // The helper macro's last use; it is undefined right after, so it does not reach files that
    // include this header.
    VESKA_GLES_FUNCTIONS(VESKA_DECLARE)
#undef VESKA_DECLARE
};

// Whether a space-separated extension list (null counts as empty) names the extension. Any thread.
bool has_extension(const char* list, std::string_view name);

// Mesa's surfaceless EGL display (not initialised); EGL_NO_DISPLAY where the client has no
// EGL_MESA_platform_surfaceless. Any thread.
EGLDisplay surfaceless_display(const EglApi& egl);

// The entry points, loaded on first use; null when the libraries or any entry is missing.
// Any thread.
const EglApi* egl();
// Also null when egl() is null, even if libGLESv2.so.2 itself is present. Repeated calls return
// the same table or the same null, since loading is tried once.
const GlesApi* gles();

} // namespace veska::gl
