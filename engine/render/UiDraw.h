#pragma once
// The UI as the renderer draws it: every visible widget of every canvas turned into quads in
// screen pixels (origin bottom-left), in drawing order. Pure CPU work, tested without GL.
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/ui/Layout.h"

namespace engine {

class Font;
class World;

// How the UI shader fills a quad.
enum class UiShape : int { Rect = 0, Text = 1, Ring = 2, Circle = 3, Picture = 4 };

struct UiQuad {
    Rect screen;  // pixels
    Color color;  // premultiplied by every fade above it
    UiShape shape = UiShape::Rect;
    float radius = 0;     // rect: corner radius; ring: thickness (pixels); picture: greyness
    Vec2 uv0, uv1;        // text, picture: texture corners at screen.min / screen.max
    float textScale = 0;  // text: screen pixels per atlas pixel
};

struct UiDrawList {
    std::vector<UiQuad> quads;
    bool cursorHidden = false;  // a joystick is being dragged by the mouse
};

// The glyphs of `text` laid out by `font` in `box` (align 0 left, 1 centre, 2 right) at `size`
// pixels, appended to `out` as text quads of `color`. Nothing without a loaded font.
void AppendTextQuads(const Font& font, const std::string& text, float size, int align,
                     const Rect& box, Color color, std::vector<UiQuad>& out);

// Lays out every active canvas of the world for the current Screen size. `font` may be null
// (or not loaded): labels are then left out.
UiDrawList BuildUiDrawList(const World& world, const Font* font);

}  // namespace engine
