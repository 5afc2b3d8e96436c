/*
 * Turns a world into GL draw calls. Init builds the programs, buffers and shadow map once, then
 * Render gathers draw lists on the CPU and runs the picture, shadow, scene and post passes in that
 * order before laying the UI on top. The passes share the buffers, textures and GL state kept in
 * Impl, so a pass may depend on what the one before it bound or switched off. The light matrix
 * flows from the shadow pass into the scene pass, and the offscreen colour texture from the scene
 * pass into the post pass. Everything that touches GL needs the context current on the calling
 * thread.
 */
#include "engine/gl/GlRenderer.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>

#include "engine/core/Assert.h"
#include "engine/core/FileWrite.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/gl/DrawList.h"
#include "engine/gl/Shaders.h"
#include "engine/input/Input.h"
#include "engine/render/Camera.h"
#include "engine/render/Environment.h"
#include "engine/render/Font.h"
#include "engine/render/Pictures.h"
#include "engine/render/UiDraw.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBIW_WINDOWS_UTF8
#include <stb_image_write.h>

namespace engine {

namespace {

// Side of the square shadow map in texels. ScenePass hands the shader 1 / kShadowSize as the texel
// size, so the texture, the viewport and the lookups follow this one number.
constexpr int kShadowSize = 2048;
// Four attributes of four floats. PackUi's order, the attribute pointers in Init and the instance
// count in DrawUi all rest on this layout and have to change together with the UI shader.
constexpr int kUiFloats = 16;  // rect 4, colour 4, uv 4, params 4

// CPU time this thread has used, not wall time, so waiting for the GPU or sleeping hardly counts.
// Only the difference of two calls on one thread means anything: 2 s and 500,000 ns read as
// 2000.5.
double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

// Returns 0 and fills *error (which must not be null) when the shader does not compile; otherwise
// the caller owns the shader. The header goes in front of the body because GLSL wants #version
// before anything else.
GLuint Compile(GLenum kind, const std::string& header, const char* body, std::string* error) {
    GLuint s = glCreateShader(kind);
    std::string text = header + body;
    const char* src = text.c_str();
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // Zero-filled, so an empty log still ends properly; GL cuts longer logs to 2047 characters
        // and the terminator.
        char log[2048] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        *error = std::string("shader does not compile: ") + log;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// Builds one program from two bodies sharing a header. On failure it deletes whatever it had made
// so far and returns 0, with *error telling which step went wrong.
GLuint Link(const std::string& header, const char* vs, const char* fs, std::string* error) {
    GLuint v = Compile(GL_VERTEX_SHADER, header, vs, error);
    if (!v) return 0;
    GLuint f = Compile(GL_FRAGMENT_SHADER, header, fs, error);
    if (!f) {
        glDeleteShader(v);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    // Shaders still attached to a program are just marked for deletion here; GL frees them along
    // with the program, so the success path has nothing more to clean up.
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(p, sizeof log, nullptr, log);
        *error = std::string("shaders do not link: ") + log;
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

// One primitive on the GPU: fixed vertices and indices, and a single instance buffer that each
// batch of this primitive rewrites, whichever pass or draw list it comes from.
struct MeshGpu {
    GLuint vao = 0, vbo = 0, ibo = 0, instances = 0;
    GLsizei indexCount = 0;
    std::size_t capacity = 0;  // bytes of the instance buffer
};

// A colour target with a depth buffer (or just a colour texture), resized on demand.
struct Target {
    GLuint fbo = 0, color = 0, depth = 0;
    int width = 0, height = 0;
    bool withDepth = true;

    // Creates the textures again only when the size changes. It leaves the framebuffer bound after
    // creating but not when it returns early, so callers bind fbo themselves afterwards. Creating
    // also replaces the 2D texture of the active unit.
    void Ensure(int w, int h) {
        if (fbo && w == width && h == height) return;
        Release();
        width = w;
        height = h;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glGenTextures(1, &color);
        glBindTexture(GL_TEXTURE_2D, color);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // The default minifying filter wants mipmaps. This texture has one level, so without a
        // plain filter it would count as incomplete and sample as black.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
        if (withDepth) {
            glGenRenderbuffers(1, &depth);
            glBindRenderbuffer(GL_RENDERBUFFER, depth);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
        }
    }
    // Zeroing the names and the size makes a second call do nothing and makes the next Ensure
    // build from scratch, even at the same size.
    void Release() {
        if (fbo) glDeleteFramebuffers(1, &fbo);
        if (color) glDeleteTextures(1, &color);
        if (depth) glDeleteRenderbuffers(1, &depth);
        fbo = color = depth = 0;
        width = height = 0;
    }
};

// Like the setters below, this writes to the program in use, so `p` must already be current
// through glUseProgram. A uniform the shader compiler dropped has location -1, which GL ignores
// without an error.
void SetVec3(GLuint p, const char* name, Vec3 v) {
    glUniform3f(glGetUniformLocation(p, name), v.x, v.y, v.z);
}
void SetColor3(GLuint p, const char* name, Color c) {
    glUniform3f(glGetUniformLocation(p, name), c.r, c.g, c.b);
}
// GL_FALSE means no transposing: Mat4 already stores its 16 floats column by column, as GL expects
// them.
void SetMat4(GLuint p, const char* name, const Mat4& m) {
    glUniformMatrix4fv(glGetUniformLocation(p, name), 1, GL_FALSE, m.m.data());
}
// Also used for samplers, where `v` is the number of the texture unit and not the name of a
// texture.
void SetInt(GLuint p, const char* name, int v) {
    glUniform1i(glGetUniformLocation(p, name), v);
}

// What one frame is drawn from: the camera's view, the environment's look, the chosen effects.
struct Frame {
    int width = 0, height = 0;
    EnvironmentLook look;
    const Camera* cam = nullptr;
    int shadows = 0;  // the quality level's shadow setting (0: none)
    bool fxaa = false, post = false;
    // Render fills these three only when there is a camera; the passes test `cam` before they read
    // them.
    Mat4 vp;
    Vec3 camPos;
    Quat camRot;
    // Drawn into the offscreen target when a full-screen pass follows.
    bool offscreen() const { return fxaa || post; }
};

}  // namespace

// All GL names and the buffers reused from frame to frame. A name of 0 means not created yet, and
// a capacity is the byte size of its instance buffer, so it starts at 0 and the first Upload
// allocates.
struct GlRenderer::Impl {
    bool gles = true;
    GLuint mesh = 0, depth = 0, sky = 0, ui = 0, particle = 0, bright = 0, blur = 0, final = 0;
    std::array<MeshGpu, kPrimitiveCount> meshes;
    GLuint emptyVao = 0;
    GLuint uiVao = 0, uiCorners = 0, uiInstances = 0;
    std::size_t uiCapacity = 0;
    GLuint particleVao = 0, particleInstances = 0;
    std::size_t particleCapacity = 0;
    GLuint shadowFbo = 0, shadowMap = 0;
    GLuint atlas = 0;
    // The closing false turns off the depth buffer of the bloom targets: they take full-screen
    // triangles alone, which need no depth test.
    Target scene, bloomA{0, 0, 0, 0, 0, false}, bloomB{0, 0, 0, 0, 0, false};
    Target pictures;
    int picturesVersion = -1;  // of the requests last drawn
    Font font;
    // Two lists, because PicturePass runs after Render has built `list` and before the shadow and
    // scene passes read it; building the pictures in the same one would wipe the frame.
    DrawList list, pictureList;
    std::vector<float> uiData;
    int drawCalls = 0;

    ~Impl() {
        // The context may be gone already at exit; GL ignores names it does not know.
        scene.Release();
        pictures.Release();
        bloomA.Release();
        bloomB.Release();
    }

    // Fills an instance buffer from its start, growing it to at least double when it is too small
    // and never shrinking it. With a capacity of 1000 bytes, 1200 bytes make it 2000 and 3000
    // bytes make it 3000. The buffer keeps its name, so the vertex arrays pointing at it stay
    // valid.
    void Upload(GLuint buffer, std::size_t* capacity, const float* data, std::size_t bytes) {
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        if (bytes > *capacity) {
            *capacity = std::max(bytes, *capacity * 2);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(*capacity), nullptr,
                         GL_DYNAMIC_DRAW);
        }
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), data);
    }

    // Draws with whatever program, framebuffer and blend state are current. The two flags filter
    // by kind: both false draws every batch, both true draws none.
    void DrawBatches(const std::vector<DrawBatch>& batches, bool transparentOnly, bool opaqueOnly) {
        for (const DrawBatch& b : batches) {
            if ((transparentOnly && !b.transparent) || (opaqueOnly && b.transparent)) continue;
            RAGTAG_ASSERT(static_cast<std::size_t>(b.mesh) < meshes.size(),
                          "a draw batch names no primitive mesh");
            MeshGpu& m = meshes[static_cast<int>(b.mesh)];
            // An opaque and a see-through batch of one primitive, or two passes, overwrite the
            // same buffer. GL runs commands in order, so a draw already issued still gets the data
            // it was issued with.
            Upload(m.instances, &m.capacity, b.instances.data(),
                   b.instances.size() * sizeof(float));
            glBindVertexArray(m.vao);
            // Indices are 16 bits wide here and in Init's upload, which limits a primitive to
            // 65,536 vertices.
            glDrawElementsInstanced(GL_TRIANGLES, m.indexCount, GL_UNSIGNED_SHORT, nullptr,
                                    static_cast<GLsizei>(b.count()));
            ++drawCalls;
        }
    }

    // Replaces the previous quads. The order matches the four attributes: rectangle, colour,
    // texture corners, then shape, radius, text scale and a zero that fills up the sixteenth
    // float. Quads are drawn in this order, so later ones cover earlier ones.
    void PackUi(const std::vector<UiQuad>& quads) {
        uiData.clear();
        uiData.reserve(quads.size() * kUiFloats);
        for (const UiQuad& q : quads)
            uiData.insert(
                uiData.end(),
                {q.screen.min.x, q.screen.min.y, q.screen.max.x, q.screen.max.y, q.color.r,
                 q.color.g, q.color.b, q.color.a, q.uv0.x, q.uv0.y, q.uv1.x, q.uv1.y,
                 static_cast<float>(static_cast<int>(q.shape)), q.radius, q.textScale, 0});
    }

    // Draws the packed quads into the framebuffer and viewport that are bound, with `width` and
    // `height` as the pixel space of their rectangles. The caller must have depth testing and face
    // culling off.
    void DrawUi(int width, int height) {
        if (uiData.empty()) return;
        Upload(uiInstances, &uiCapacity, uiData.data(), uiData.size() * sizeof(float));
        glEnable(GL_BLEND);
        // Colour mixes by the source's alpha while alpha adds up as coverage: 0.5 over 0.5 gives
        // 0.5 + 0.5 * 0.5 = 0.75. Using the colour factors for alpha too would give 0.5 and make a
        // stored picture more see-through with each layer.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(ui);
        glUniform2f(glGetUniformLocation(ui, "uScreen"), static_cast<float>(width),
                    static_cast<float>(height));
        glUniform1f(glGetUniformLocation(ui, "uSdfUnitsPerPixel"), Font::SdfUnitsPerPixel());
        // The pictures stay bound to unit 1 after this draw, which is why PicturePass unbinds that
        // unit before it renders into them. Unit 0 comes second so that it is the active one
        // afterwards.
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, pictures.color);
        SetInt(ui, "uPictures", 1);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, atlas);
        SetInt(ui, "uAtlas", 0);
        glBindVertexArray(uiVao);
        glDrawArraysInstanced(GL_TRIANGLES, 0, 6, static_cast<GLsizei>(uiData.size() / kUiFloats));
        ++drawCalls;
        glDisable(GL_BLEND);
    }

    // One triangle over the whole target. No attribute is fed, so the vertex shader has to make
    // the positions itself, but the core profile still demands a bound vertex array, hence the
    // empty one.
    void Fullscreen() {
        glBindVertexArray(emptyVao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        ++drawCalls;
    }
    // New pictures into their cells: only when the requests changed, so never in a frame
    // after the start-up's.
    void PicturePass(RenderStats& stats);
    // The passes of a frame, in the order Render takes them; the UI follows.
    Mat4 ShadowPass(const Frame& f, RenderStats& stats);
    // Reads stats.shadows, which ShadowPass sets, so both must get the same stats and run in this
    // order.
    void ScenePass(const Frame& f, const Mat4& lightVp, RenderStats& stats);
    // Called from inside ScenePass, not from Render, because it uses the blending and depth mask
    // set there.
    void ParticlePass(const Frame& f);
    void PostPass(const Frame& f);
};

GlRenderer::GlRenderer() : impl_(std::make_unique<Impl>()) {}
// Defined where Impl is a complete type, which deleting it through the pointer requires.
GlRenderer::~GlRenderer() = default;

// Call once with the context current, before any drawing. A shader, the shadow framebuffer or a GL
// error makes it return false with *error set. A font that does not load is only reported through
// `warning`, which may be null while `error` may not.
bool GlRenderer::Init(bool gles, const std::string& fontPath, std::string* error,
                      std::string* warning) {
    Impl& r = *impl_;
    r.gles = gles;
    // The shader bodies are the same for both kinds of context; only this version line differs.
    const std::string header = gles ? "#version 300 es\n" : "#version 330 core\n";
    struct Program {
        GLuint* out;
        const char* vs;
        const char* fs;
    };
    // The colour and the depth program share one vertex shader, so an instance lands in the same
    // place in both passes and the same vertex arrays serve both.
    for (Program p : {Program{&r.mesh, shaders::kMeshVertex, shaders::kMeshFragment},
                      {&r.depth, shaders::kMeshVertex, shaders::kDepthFragment},
                      {&r.sky, shaders::kFullscreenVertex, shaders::kSkyFragment},
                      {&r.ui, shaders::kUiVertex, shaders::kUiFragment},
                      {&r.particle, shaders::kParticleVertex, shaders::kParticleFragment},
                      {&r.bright, shaders::kFullscreenVertex, shaders::kBrightFragment},
                      {&r.blur, shaders::kFullscreenVertex, shaders::kBlurFragment},
                      {&r.final, shaders::kFullscreenVertex, shaders::kFinalFragment}}) {
        *p.out = Link(header, p.vs, p.fs, error);
        if (!*p.out) return false;
    }

    // Primitive meshes with one instance buffer each.
    for (int i = 0; i < kPrimitiveCount; ++i) {
        const MeshData& d = PrimitiveMesh(static_cast<Primitive>(i));
        MeshGpu& m = r.meshes[i];
        glGenVertexArrays(1, &m.vao);
        glBindVertexArray(m.vao);
        glGenBuffers(1, &m.vbo);
        glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
        glBufferData(GL_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(d.vertices.size() * sizeof(MeshVertex)),
                     d.vertices.data(), GL_STATIC_DRAW);
        const GLsizei stride = sizeof(MeshVertex);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(offsetof(MeshVertex, position)));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(offsetof(MeshVertex, normal)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(offsetof(MeshVertex, stretch)));
        glGenBuffers(1, &m.ibo);
        // The index buffer binding is stored in the vertex array, so this has to happen while
        // m.vao is bound; DrawBatches later binds just the array and gets its indices with it.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(d.indices.size() * sizeof(std::uint16_t)),
                     d.indices.data(), GL_STATIC_DRAW);
        m.indexCount = static_cast<GLsizei>(d.indices.size());
        glGenBuffers(1, &m.instances);
        // An attribute pointer remembers the buffer bound at the moment it is set, so the instance
        // buffer must be bound before the loop. It has no storage yet; Upload gives it some on the
        // first draw.
        glBindBuffer(GL_ARRAY_BUFFER, m.instances);
        const GLsizei istride = kFloatsPerInstance * sizeof(float);
        // The 24 floats are six vec4 attributes at locations 3 to 8: the matrix columns at 3 to 6,
        // the colour at 7, and stretch, pattern, flash and glow at 8. The divisor of 1 advances
        // them once per instance instead of once per vertex.
        for (int a = 0; a < 6; ++a) {
            glEnableVertexAttribArray(3 + a);
            glVertexAttribPointer(3 + a, 4, GL_FLOAT, GL_FALSE, istride,
                                  reinterpret_cast<void*>(a * 4 * sizeof(float)));
            glVertexAttribDivisor(3 + a, 1);
        }
    }
    glGenVertexArrays(1, &r.emptyVao);

    // UI quads and particles: a unit corner quad drawn instanced.
    static const float corners[] = {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1};
    // Corners run from -1 to 1 around the middle, since a billboard is given by its centre and
    // size; the UI's run from 0 to 1 because a quad is given by its min and max.
    static const float centred[] = {-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1};
    glGenVertexArrays(1, &r.uiVao);
    glBindVertexArray(r.uiVao);
    glGenBuffers(1, &r.uiCorners);
    glBindBuffer(GL_ARRAY_BUFFER, r.uiCorners);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glGenBuffers(1, &r.uiInstances);
    glBindBuffer(GL_ARRAY_BUFFER, r.uiInstances);
    for (int a = 0; a < 4; ++a) {
        glEnableVertexAttribArray(1 + a);
        glVertexAttribPointer(1 + a, 4, GL_FLOAT, GL_FALSE, kUiFloats * sizeof(float),
                              reinterpret_cast<void*>(a * 4 * sizeof(float)));
        glVertexAttribDivisor(1 + a, 1);
    }
    // A local name is enough: nothing writes to these corners again, and the vertex array keeps
    // referring to the buffer.
    GLuint centredBuffer = 0;
    glGenVertexArrays(1, &r.particleVao);
    glBindVertexArray(r.particleVao);
    glGenBuffers(1, &centredBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, centredBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof centred, centred, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glGenBuffers(1, &r.particleInstances);
    glBindBuffer(GL_ARRAY_BUFFER, r.particleInstances);
    // Eight floats per dot in two attributes: position with size at byte 0, colour with alpha at
    // byte 16. DrawList's billboards have to keep this order.
    for (int a = 0; a < 2; ++a) {
        glEnableVertexAttribArray(1 + a);
        glVertexAttribPointer(1 + a, 4, GL_FLOAT, GL_FALSE, 8 * sizeof(float),
                              reinterpret_cast<void*>(a * 4 * sizeof(float)));
        glVertexAttribDivisor(1 + a, 1);
    }
    // Unbound so that later buffer calls cannot change the last vertex array by accident.
    glBindVertexArray(0);

    // The shadow map: a depth texture compared in the shader.
    glGenTextures(1, &r.shadowMap);
    glBindTexture(GL_TEXTURE_2D, r.shadowMap);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kShadowSize, kShadowSize, 0,
                 GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Lookups now return the result of comparing a reference depth with the stored one, not the
    // depth itself. Linear filtering depends on this in ES 3.0, where a depth texture without
    // comparison may not be filtered linearly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glGenFramebuffers(1, &r.shadowFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, r.shadowFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, r.shadowMap, 0);
    // The framebuffer has depth and no colour. Desktop GL may call it incomplete unless drawing
    // and reading of colour are both switched off.
    GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        *error = "the shadow map framebuffer is incomplete";
        return false;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // The font atlas; labels are left out without it.
    std::string why;
    if (r.font.Load(fontPath.empty() ? Font::DefaultPath() : fontPath, &why)) {
        glGenTextures(1, &r.atlas);
        glBindTexture(GL_TEXTURE_2D, r.atlas);
        // The atlas has one byte per texel, while GL by default expects rows to start on multiples
        // of four. A width of 510 would be read in steps of 512 and come out slanted.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, r.font.atlasWidth(), r.font.atlasHeight(), 0, GL_RED,
                     GL_UNSIGNED_BYTE, r.font.atlas().data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    } else if (warning) {
        *warning = why + "; labels will not be drawn";
    }
    // Catches an error raised by any of the unchecked calls above, such as a texture the driver
    // would not create.
    GLenum err = glGetError();
    if (err != GL_NO_ERROR) {
        *error = "GL error " + std::to_string(err) + " while setting up the renderer";
        return false;
    }
    return true;
}

const Font& GlRenderer::font() const {
    return impl_->font;
}

// Draws one whole frame into the window; the caller swaps. Without a camera the window is still
// cleared and the UI still drawn.
void GlRenderer::Render(const World& world, int width, int height) {
    Impl& r = *impl_;
    // Reset before the size test, so a minimised window reports zeros and not the figures of the
    // last frame.
    stats_ = {};
    r.drawCalls = 0;
    if (width < 1 || height < 1) return;  // minimised: nothing to draw into
    double cpuStart = ThreadCpuMs();
    double cpuSpent = 0;
    // Adds up the time of gathering, building the UI and packing it. Issuing GL calls is left out
    // here and shows up in frameCpuMilliseconds, which covers the whole function.
    auto cpu = [&](auto&& fn) {
        double a = ThreadCpuMs();
        fn();
        cpuSpent += ThreadCpuMs() - a;
    };

    Frame f;
    f.width = width;
    f.height = height;
    f.look = Environment::Current();
    f.cam = Camera::main();
    const int quality = QualitySettings::GetQualityLevel();
    f.fxaa = f.cam && f.cam->antialiasing == AntialiasingMode::FXAA;
    f.post = f.cam && f.cam->renderPostProcessing;
    f.shadows = f.cam ? quality : 0;
    stats_.fxaa = f.fxaa;
    stats_.postProcessing = f.post;

    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    if (const Camera* cam = f.cam) {
        f.camPos = cam->transform().position();
        f.camRot = cam->transform().rotation();
        // A camera that moves as a body is drawn from between its steps too (slow motion).
        if (auto pose = world.shownPoses().find(&cam->entity()); pose != world.shownPoses().end()) {
            f.camPos = pose->second.position;
            f.camRot = pose->second.rotation;
        }
        const Mat4 view = Mat4::View(f.camPos, f.camRot);
        // Keeps the projection solvable whatever the camera says: a near and far of 0 become 0.001
        // and 0.002. Equal planes or a near plane of zero would divide by zero or ruin the depth
        // range.
        float nearZ = std::max(cam->nearClipPlane, 1e-3f);
        float farZ = std::max(cam->farClipPlane, nearZ * 2);
        const Mat4 proj =
            Mat4::Perspective(std::clamp(cam->fieldOfView, 1.0f, 179.0f), aspect, nearZ, farZ);
        f.vp = proj * view;
        // Skipped without a camera, so `list` then still holds an older frame; the passes check
        // for the camera before reading it.
        cpu([&] { r.list.Build(world, f.vp, Time::unscaledTime()); });
    }
    // Taken before the UI adds its share to cpuSpent, so it covers the scene alone.
    stats_.sceneGatherMilliseconds = cpuSpent;
    UiDrawList ui;
    cpu([&] { ui = BuildUiDrawList(world, &r.font); });
    stats_.cursorHidden = ui.cursorHidden;

    // Must come before DrawUi, which samples the picture texture, and before the scene, because it
    // changes the framebuffer, the viewport and the mesh program's uniforms.
    r.PicturePass(stats_);
    const Mat4 lightVp = r.ShadowPass(f, stats_);
    r.ScenePass(f, lightVp, stats_);
    // Whether this runs or ScenePass drew directly, the window's framebuffer and full viewport are
    // bound afterwards, as the UI needs.
    if (f.offscreen()) r.PostPass(f);

    // The UI on top, in window pixels.
    cpu([&] { r.PackUi(ui.quads); });
    r.DrawUi(width, height);
    glBindVertexArray(0);
    stats_.uiQuads = ui.quads.size();
    stats_.drawCalls = r.drawCalls;
    stats_.cpuMilliseconds = cpuSpent;
    stats_.frameCpuMilliseconds = ThreadCpuMs() - cpuStart;
}

// Redraws the whole atlas of pictures, one cell per request id, when the version moved on. Ids
// without a root or with nothing to draw keep their cleared, see-through cell.
void GlRenderer::Impl::PicturePass(RenderStats& stats) {
    if (Pictures::version() == picturesVersion) return;
    picturesVersion = Pictures::version();
    const double start = ThreadCpuMs();
    const int cell = Pictures::kCell;
    // Not bound for sampling while drawn into (WebGL refuses a feedback loop).
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    pictures.Ensure(Pictures::kColumns * cell, Pictures::Rows() * cell);
    glBindFramebuffer(GL_FRAMEBUFFER, pictures.fbo);
    glViewport(0, 0, pictures.width, pictures.height);
    glClearColor(0, 0, 0, 0);
    // glClear respects the depth mask; with it off, the old depths would stay and hide new
    // pictures.
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The field's light whatever the scene, so that a picture looks the same in every one.
    EnvironmentLook look;
    Environment::Preset("field", &look);
    look.sunDirection = Vec3{-0.4f, 0.8f, 0.6f}.normalized();  // on its face, from the left
    // Seen from its front, a little from the right and from above.
    const Vec3 toCamera = Vec3{0.45f, 0.35f, 1}.normalized();
    const Quat rot = Quat::LookRotation(-toCamera);
    const Vec3 right = rot * Vec3::right(), up = rot * Vec3::up();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW);
    glUseProgram(mesh);
    SetVec3(mesh, "uSunDirection", look.sunDirection);
    SetColor3(mesh, "uSun", look.sun);
    SetColor3(mesh, "uAmbient", look.ambient);
    SetColor3(mesh, "uGround", look.ground);
    SetColor3(mesh, "uFog", look.fog);
    // The fog begins a million units away, so nothing in a picture gets any.
    glUniform2f(glGetUniformLocation(mesh, "uFogRange"), 1e6f, 2e6f);
    SetInt(mesh, "uShadows", 0);
    SetMat4(mesh, "uLight", Mat4::Identity());
    glActiveTexture(GL_TEXTURE0);
    // Shadows are off, yet the sampler is given the depth texture so that it does not look at
    // whatever unit 0 held last, such as the font atlas.
    glBindTexture(GL_TEXTURE_2D, shadowMap);
    SetInt(mesh, "uShadowMap", 0);
    for (std::size_t id = 0; id < Pictures::count(); ++id) {
        const Pictures::Entry* e = Pictures::Find(static_cast<int>(id));
        if (!e || !e->root) continue;
        pictureList.BuildTree(*e->root, e->recolour.get(), &e->materials);
        const Bounds& b = pictureList.bounds();
        if (b.empty()) continue;
        // An orthographic view fitted to the box's corners, square, a small margin around.
        const Vec3 centre = (b.min + b.max) * 0.5f;
        // Here `depth` is a length and hides the program of the same name: the distance from the
        // centre to the farthest corner.
        float half = 0, depth = 0;
        Vec2 lo{1e30f, 1e30f}, hi{-1e30f, -1e30f};
        // Each bit of `c` picks the low or high side of one axis: 5 is binary 101, so max x, min
        // y, max z. The corners are then measured along the camera's right and up axes to find the
        // flat extent it sees.
        for (int c = 0; c < 8; ++c) {
            const Vec3 corner{c & 1 ? b.max.x : b.min.x, c & 2 ? b.max.y : b.min.y,
                              c & 4 ? b.max.z : b.min.z};
            const Vec3 d = corner - centre;
            const Vec2 p{Vec3::Dot(d, right), Vec3::Dot(d, up)};
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
            depth = std::max(depth, d.magnitude());
        }
        // From the head down to the knees: a small card reads the upper body best.
        lo.y = hi.y - (hi.y - lo.y) * 0.8f;
        // The larger side decides, so the view stays square, with 2% to spare: 1 wide and 1.6 high
        // gives 0.816.
        half = std::max(hi.x - lo.x, hi.y - lo.y) * 0.5f * 1.02f;
        const Vec2 mid = (lo + hi) * 0.5f;
        // Moving sideways to the middle does not change distances along the view. With a depth of
        // 2 the eye stands 3 away and the contents lie between 1 and 5, inside the planes at 0.5
        // and 6.
        const Vec3 eye = centre + right * mid.x + up * mid.y + toCamera * (depth + 1);
        const Mat4 vp =
            Mat4::Ortho(-half, half, -half, half, 0.5f, 2 * depth + 2) * Mat4::View(eye, rot);
        SetMat4(mesh, "uViewProjection", vp);
        SetVec3(mesh, "uCamera", eye);
        const int id32 = static_cast<int>(id);
        // GL clips to the view volume, so the legs cut off above do not spill into the next cell.
        // Row 0 is at the bottom of the texture, and ReadPicture works out the cell in the same
        // way.
        glViewport((id32 % Pictures::kColumns) * cell, (id32 / Pictures::kColumns) * cell, cell,
                   cell);
        glDisable(GL_BLEND);
        DrawBatches(pictureList.visible(), false, true);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        DrawBatches(pictureList.visible(), true, false);
        // On again for the opaque parts of the next picture.
        glDepthMask(GL_TRUE);
        ++stats.picturesDrawn;
    }
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    stats.picturesMilliseconds = ThreadCpuMs() - start;
}

// An orthographic sun view around what casts shadows near the camera, into the shadow map.
// Returns the light's view-projection (identity when nothing was drawn).
Mat4 GlRenderer::Impl::ShadowPass(const Frame& f, RenderStats& stats) {
    Mat4 lightVp;
    if (!f.cam || f.shadows <= 0 || list.casterBounds().empty()) return lightVp;
    Bounds b = list.casterBounds();
    // Far-away casters do not get to blur the map for the battle in view.
    Vec3 focus = f.camPos + f.camRot * Vec3{0, 0, 1} * 30.0f;
    const float reach = 70;
    b.min = {std::max(b.min.x, focus.x - reach), b.min.y, std::max(b.min.z, focus.z - reach)};
    b.max = {std::min(b.max.x, focus.x + reach), b.max.y, std::min(b.max.z, focus.z + reach)};
    if (b.empty()) return lightVp;
    Vec3 centre = (b.min + b.max) * 0.5f;
    // Half the diagonal makes a sphere that holds the box from any sun direction. A box of 140 by
    // 10 by 140 gives about 100, so a shadow texel is about 0.1 units wide.
    float radius = (b.max - b.min).magnitude() * 0.5f + 1;
    Vec3 toSun = f.look.sunDirection;
    // With the sun nearly overhead, the up vector would be parallel to the view and give no
    // rotation, so forward takes its place.
    Quat lightRot =
        Quat::LookRotation(-toSun, std::fabs(toSun.y) > 0.99f ? Vec3::forward() : Vec3::up());
    Mat4 lightView = Mat4::View(centre + toSun * (radius * 2), lightRot);
    // The eye is two radii from the centre, so the sphere spans depths from 1 to 3 radii; the
    // planes leave half a radius free on both ends.
    Mat4 lightProj = Mat4::Ortho(-radius, radius, -radius, radius, radius * 0.5f, radius * 3.5f);
    lightVp = lightProj * lightView;
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    glViewport(0, 0, kShadowSize, kShadowSize);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    // Pushes the stored depths slightly away from the light, so that lit faces do not shadow
    // themselves in stripes through rounding.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.5f, 2.0f);
    glDisable(GL_CULL_FACE);
    glUseProgram(depth);
    SetMat4(depth, "uViewProjection", lightVp);
    SetMat4(depth, "uLight", lightVp);
    // Just the opaque batches: see-through things cast no shadow.
    DrawBatches(list.shadowCasters(), false, true);
    glDisable(GL_POLYGON_OFFSET_FILL);
    // Tells ScenePass that the map belongs to this frame.
    stats.shadows = true;
    return lightVp;
}

// The sky, the meshes (opaque, then see-through ones) and the particles, into the window or
// the offscreen target.
void GlRenderer::Impl::ScenePass(const Frame& f, const Mat4& lightVp, RenderStats& stats) {
    const EnvironmentLook& look = f.look;
    if (f.offscreen()) {
        scene.Ensure(f.width, f.height);
        glBindFramebuffer(GL_FRAMEBUFFER, scene.fbo);
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    glViewport(0, 0, f.width, f.height);
    // The horizon's colour, which is all that shows behind the UI when there is no camera.
    glClearColor(look.skyHorizon.r, look.skyHorizon.g, look.skyHorizon.b, 1);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (f.cam) {
        // With the depth test disabled GL writes no depth either, so the sky fills every pixel and
        // the meshes still draw over it.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glUseProgram(sky);
        SetMat4(sky, "uInverseViewProjection", f.vp.Inverse());
        SetColor3(sky, "uSkyTop", look.skyTop);
        SetColor3(sky, "uSkyHorizon", look.skyHorizon);
        SetColor3(sky, "uGround", look.fog);
        SetVec3(sky, "uSunDirection", look.sunDirection);
        SetColor3(sky, "uSun", look.sun);
        glUniform1f(glGetUniformLocation(sky, "uMoon"), look.moon);
        Fullscreen();

        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glUseProgram(mesh);
        SetMat4(mesh, "uViewProjection", f.vp);
        SetMat4(mesh, "uLight", lightVp);
        SetVec3(mesh, "uSunDirection", look.sunDirection);
        SetColor3(mesh, "uSun", look.sun);
        SetColor3(mesh, "uAmbient", look.ambient);
        SetColor3(mesh, "uGround", look.ground);
        SetVec3(mesh, "uCamera", f.camPos);
        SetColor3(mesh, "uFog", look.fog);
        glUniform2f(glGetUniformLocation(mesh, "uFogRange"), look.fogStart, look.fogEnd);
        // Without a shadow pass in this frame the map is stale and lightVp an identity, so the
        // shader is told to leave shadows out.
        SetInt(mesh, "uShadows", stats.shadows ? f.shadows : 0);
        glUniform1f(glGetUniformLocation(mesh, "uShadowTexel"), 1.0f / kShadowSize);
        // Wrapped to keep fine steps in a float after long runs: 1234.5 s is sent as 234.5.
        // Patterns driven by it can jump once every 1000 s.
        glUniform1f(glGetUniformLocation(mesh, "uTime"), std::fmod(Time::unscaledTime(), 1000.0f));
        glUniform1f(glGetUniformLocation(mesh, "uMist"), look.mist);
        SetColor3(mesh, "uMistColor", look.mistColor);
        // A small fixed number of point lights, those the list picked for this view.
        const auto& lights = list.lights();
        // Position and range take four floats per light, colour three. All four slots are sent,
        // the unused ones as zeros. The 4 here must agree with DrawList::kMaxPointLights and with
        // the shader's arrays.
        float lightPos[16] = {}, lightColor[12] = {};
        int lightCount = static_cast<int>(std::min<std::size_t>(lights.size(), 4));
        for (int i = 0; i < lightCount; ++i) {
            const PointLightData& l = lights[static_cast<std::size_t>(i)];
            float* p = lightPos + i * 4;
            p[0] = l.position.x, p[1] = l.position.y, p[2] = l.position.z, p[3] = l.range;
            float* c = lightColor + i * 3;
            c[0] = l.color.r, c[1] = l.color.g, c[2] = l.color.b;
        }
        SetInt(mesh, "uLightCount", lightCount);
        glUniform4fv(glGetUniformLocation(mesh, "uLightPos"), 4, lightPos);
        glUniform3fv(glGetUniformLocation(mesh, "uLightColor"), 4, lightColor);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, shadowMap);
        SetInt(mesh, "uShadowMap", 0);
        // Counted from here, so sceneDrawCalls holds meshes and particles but not the sky.
        int before = drawCalls;
        // The meshes wind counter-clockwise in our left-handed world; the view's mirror
        // makes that clockwise for GL.
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(GL_CW);
        DrawBatches(list.visible(), false, true);
        // See-through things last, without writing depth, so they never hide each other.
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        DrawBatches(list.visible(), true, false);
        ParticlePass(f);
        // Restored because a later clear would otherwise leave the depth buffer as it is.
        glDepthMask(GL_TRUE);
        glDisable(GL_CULL_FACE);
        stats.sceneDrawCalls = drawCalls - before;
        stats.instances = list.visibleInstances();
        stats.culled = list.culledInstances();
    }
    // The post pass and the UI draw flat over everything and count on both being off.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
}

// Particles and trail points, camera-facing, blended over the scene without writing depth
// (the scene pass leaves that state set).
void GlRenderer::Impl::ParticlePass(const Frame& f) {
    const auto& bb = list.billboards();
    if (bb.empty()) return;
    Upload(particleInstances, &particleCapacity, bb.data(), bb.size() * sizeof(float));
    // The quads face the camera either way round; the meshes' culling would drop them all.
    glDisable(GL_CULL_FACE);
    glUseProgram(particle);
    SetMat4(particle, "uViewProjection", f.vp);
    // The camera's own axes in world space; the shader spreads each corner along them, which keeps
    // the dots facing the viewer.
    SetVec3(particle, "uCameraRight", f.camRot * Vec3::right());
    SetVec3(particle, "uCameraUp", f.camRot * Vec3::up());
    glBindVertexArray(particleVao);
    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, static_cast<GLsizei>(bb.size() / 8));
    ++drawCalls;
}

// From the offscreen target to the window: bloom (with post-processing), then FXAA and colour
// grading in the final pass.
void GlRenderer::Impl::PostPass(const Frame& f) {
    const int width = f.width, height = f.height;
    if (f.post) {
        // Bloom: the bright parts at half size, blurred both ways.
        int hw = std::max(1, width / 2), hh = std::max(1, height / 2);
        bloomA.Ensure(hw, hh);
        bloomB.Ensure(hw, hh);
        glViewport(0, 0, hw, hh);
        glActiveTexture(GL_TEXTURE0);
        glBindFramebuffer(GL_FRAMEBUFFER, bloomA.fbo);
        glUseProgram(bright);
        glBindTexture(GL_TEXTURE_2D, scene.color);
        SetInt(bright, "uImage", 0);
        Fullscreen();
        glUseProgram(blur);
        SetInt(blur, "uImage", 0);
        // A texture cannot be read while it is drawn into, so the two targets alternate: the first
        // pass blurs A sideways into B, the second blurs B vertically back into A. The final pass
        // therefore reads bloomA.
        for (int pass = 0; pass < 2; ++pass) {
            glBindFramebuffer(GL_FRAMEBUFFER, pass == 0 ? bloomB.fbo : bloomA.fbo);
            glBindTexture(GL_TEXTURE_2D, pass == 0 ? bloomA.color : bloomB.color);
            glUniform2f(glGetUniformLocation(blur, "uStep"), pass == 0 ? 1.0f / hw : 0,
                        pass == 0 ? 0 : 1.0f / hh);
            Fullscreen();
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, width, height);
    glUseProgram(final);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, scene.color);
    SetInt(final, "uImage", 0);
    glActiveTexture(GL_TEXTURE1);
    // Without post-processing the bloom targets may never have been created, so the scene stands
    // in to give the sampler a valid texture, while uPost is 0.
    glBindTexture(GL_TEXTURE_2D, f.post ? bloomA.color : scene.color);
    SetInt(final, "uBloom", 1);
    glActiveTexture(GL_TEXTURE0);
    glUniform2f(glGetUniformLocation(final, "uTexel"), 1.0f / width, 1.0f / height);
    SetInt(final, "uFxaa", f.fxaa ? 1 : 0);
    SetInt(final, "uPost", f.post ? 1 : 0);
    Fullscreen();
}

// Shows a text alone on a plain background, with no world or camera. It needs nothing but Init,
// and leaves the frame statistics untouched.
void GlRenderer::RenderMessage(const std::string& text, int width, int height) {
    Impl& r = *impl_;
    if (width < 1 || height < 1) return;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, width, height);
    glClearColor(0.07f, 0.08f, 0.12f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    float size = 64 * Canvas::scaleFactor();
    std::vector<UiQuad> quads;
    for (const GlyphQuad& g : r.font.Layout(
             text, size, 1, {0, 0}, {static_cast<float>(width), static_cast<float>(height)})) {
        UiQuad q;
        q.screen = {g.min, g.max};
        q.color = {0.92f, 0.94f, 1, 1};
        q.shape = UiShape::Text;
        q.uv0 = {g.u0, g.v0};
        q.uv1 = {g.u1, g.v1};
        // How much larger than baked the glyphs are drawn, for the shader to judge the sharpness
        // of their edges.
        q.textScale = size / Font::kBakeSize;
        quads.push_back(q);
    }
    r.PackUi(quads);
    r.DrawUi(width, height);
    glBindVertexArray(0);
}

// Adds quads over a frame that Render has finished, before the swap. Render resets the draw call
// counter, so it simply goes on counting here and the statistics cover both.
void GlRenderer::RenderOnTop(const std::vector<UiQuad>& quads, int width, int height) {
    Impl& r = *impl_;
    if (width < 1 || height < 1 || quads.empty()) return;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, width, height);
    glDisable(GL_DEPTH_TEST);
    r.PackUi(quads);
    r.DrawUi(width, height);
    glBindVertexArray(0);
    stats_.uiQuads += quads.size();
    stats_.drawCalls = r.drawCalls;
}

// Copies one picture out of the atlas, top row first. It returns false, leaving *rgba alone, for
// an unknown id or until Render has drawn the current version of the requests.
bool GlRenderer::ReadPicture(int id, std::vector<std::uint8_t>* rgba) const {
    const Impl& r = *impl_;
    const Pictures::Entry* e = Pictures::Find(id);
    if (!e || !e->root || !r.pictures.fbo || r.picturesVersion != Pictures::version()) return false;
    const int cell = Pictures::kCell;
    std::vector<std::uint8_t> bottomUp(static_cast<std::size_t>(cell) * cell * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, r.pictures.fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels((id % Pictures::kColumns) * cell, (id / Pictures::kColumns) * cell, cell, cell,
                 GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (glGetError() != GL_NO_ERROR) return false;
    rgba->resize(bottomUp.size());
    const std::size_t row = static_cast<std::size_t>(cell) * 4;
    // GL delivers the bottom row first, so row 0 of the result is taken from row cell - 1.
    for (int y = 0; y < cell; ++y)
        std::memcpy(rgba->data() + row * y, bottomUp.data() + row * (cell - 1 - y), row);
    return true;
}

// Reads the window as last drawn, so call it before the swap, after which the back buffer's
// contents are undefined.
bool GlRenderer::ReadPixels(int width, int height, std::vector<std::uint8_t>* rgba) const {
    if (width < 1 || height < 1) return false;
    // The cast comes first so that the product is worked out in size_t and a large window cannot
    // overflow an int.
    std::vector<std::uint8_t> bottomUp(static_cast<std::size_t>(width) * height * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    if (glGetError() != GL_NO_ERROR) return false;
    rgba->resize(bottomUp.size());
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y)
        std::memcpy(rgba->data() + row * y, bottomUp.data() + row * (height - 1 - y), row);
    for (std::size_t i = 3; i < rgba->size(); i += 4) (*rgba)[i] = 255;  // the window is opaque
    return true;
}

// glGetString returns null when there is no current context; the question mark keeps that from
// reaching std::string.
std::string GlRenderer::contextDescription() const {
    auto str = [](GLenum e) {
        const GLubyte* s = glGetString(e);
        return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
    };
    return str(GL_VERSION) + " on " + str(GL_RENDERER);
}

// Expects tightly packed rows, top one first, four bytes per pixel, as ReadPixels and ReadPicture
// give them. Extra bytes at the end are ignored, too few are refused before stb could read past
// the end.
bool WritePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgba,
              std::string* error) {
    if (width < 1 || height < 1 || rgba.size() < static_cast<std::size_t>(width) * height * 4) {
        *error = "no picture to write";
        return false;
    }
    // Encoded in memory first: stb's own file writing leaves write and close errors unchecked.
    std::string png;
    // Captures nothing, so it converts to the plain function pointer stb wants, and the string
    // comes in through `to`. It appends because the encoder may deliver its output in several
    // pieces.
    auto append = [](void* to, void* data, int size) {
        static_cast<std::string*>(to)->append(static_cast<const char*>(data),
                                              static_cast<std::size_t>(size));
    };
    if (!stbi_write_png_to_func(append, &png, width, height, 4, rgba.data(), width * 4)) {
        *error = "cannot encode the picture for " + path;
        return false;
    }
    return WriteFileWhole(path, png, error);
}

}  // namespace engine
