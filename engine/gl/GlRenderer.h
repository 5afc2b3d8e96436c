#pragma once
// The game's forward renderer, in the OpenGL ES 3.0 subset (so it maps onto WebGL 2): sky,
// instanced primitive meshes lit by one sun with a shadow map, fog, anti-aliasing and colour
// grading, then the UI. It needs a current GL context (engine/platform makes one); no GL type
// leaves engine/render.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class World;
class Font;
struct UiQuad;

struct RenderStats {
    int drawCalls = 0;          // every glDraw* of the frame
    int sceneDrawCalls = 0;     // of which the meshes (main pass)
    std::size_t instances = 0;  // drawn in the main pass
    std::size_t culled = 0;     // left out by the frustum
    std::size_t uiQuads = 0;
    bool shadows = false, fxaa = false, postProcessing = false;
    double cpuMilliseconds = 0;          // our own work: gathering, culling, batching, UI layout
    double sceneGatherMilliseconds = 0;  // of which the meshes and effects
    double frameCpuMilliseconds = 0;     // all of Render on this thread, GL driver calls included
    bool cursorHidden = false;           // the UI asks for the cursor to be hidden (joystick drag)
    int picturesDrawn = 0;               // pictures (engine/render/Pictures.h) drawn this frame
    double picturesMilliseconds = 0;     // the time that took on this thread, GL calls included
};

class GlRenderer {
public:
    GlRenderer();
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // Compiles shaders and makes buffers on the current context. `gles` chooses the shader
    // dialect (ES 3.00 or desktop 3.30 core). The font is loaded from `fontPath` (empty: the
    // default); without it labels are not drawn and `warning` says why. False with a reason
    // when the context lacks what the renderer needs.
    bool Init(bool gles, const std::string& fontPath, std::string* error, std::string* warning);

    // Draws the current world into the default framebuffer of `width` x `height` pixels.
    void Render(const World& world, int width, int height);
    // A frame with one centred line of text and nothing else (while a scene loads).
    void RenderMessage(const std::string& text, int width, int height);
    // UI quads (screen pixels) over the frame drawn last, e.g. a full-screen advert.
    void RenderOnTop(const std::vector<UiQuad>& quads, int width, int height);
    // A picture (engine/render/Pictures.h) as RGBA rows from the top, kCell square, once a
    // frame has drawn it; false when there is none.
    bool ReadPicture(int id, std::vector<std::uint8_t>* rgba) const;
    // The last frame as RGBA rows from the top; call before the buffers are swapped.
    bool ReadPixels(int width, int height, std::vector<std::uint8_t>* rgba) const;

    const RenderStats& stats() const { return stats_; }
    const Font& font() const;
    std::string contextDescription() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    RenderStats stats_;
};

// Writes RGBA rows (top first) as a PNG; false with a reason.
bool WritePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgba,
              std::string* error);

}  // namespace engine
