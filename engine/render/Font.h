#pragma once
// The UI font: a signed-distance atlas baked once from a TrueType file with stb_truetype, so
// that labels stay crisp at any size, and the text layout (measuring, wrapping, alignment).
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/Math.h"

namespace engine {

struct Glyph {
    float advance = 0;                     // pixels at the bake size
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // quad from the pen on the baseline, y up
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;  // in the atlas, 0..1 (v down the atlas rows)
    bool empty = true;                     // nothing to draw (a space)
};

// One positioned glyph of laid-out text, in the caller's pixel space (origin bottom-left).
struct GlyphQuad {
    Vec2 min, max;
    float u0, v0, u1, v1;
};

class Font {
public:
    static constexpr float kBakeSize = 48;  // pixel height the atlas is baked at
    static constexpr int kSdfPadding = 6;   // pixels of distance field around each glyph

    // Loads and bakes; false with a reason (missing or unreadable file, not a font).
    bool Load(const std::string& path, std::string* error);
    bool loaded() const { return !atlas_.empty(); }

    // The glyph of a code point, or '?' for one the atlas lacks.
    const Glyph& Find(std::uint32_t codepoint) const;
    float Kerning(std::uint32_t a, std::uint32_t b) const;  // pixels at the bake size
    float ascent() const { return ascent_; }
    float descent() const { return descent_; }  // negative
    float lineHeight() const { return ascent_ - descent_ + lineGap_; }

    // Width in pixels of one line drawn `size` pixels tall.
    float Measure(std::string_view utf8, float size) const;
    // Lays text out in `box` (pixels): wrapped at spaces to the box's width, lines centred
    // vertically as a block and aligned per `align` (0 left, 1 centre, 2 right).
    std::vector<GlyphQuad> Layout(std::string_view utf8, float size, int align, Vec2 boxMin,
                                  Vec2 boxMax) const;

    // The size, at most `size`, at which the text laid out as Layout does fits the box: no line
    // wider than box.x (a long word shrinks rather than runs out) and the block no taller than
    // box.y. Text that fits keeps its size.
    float FitSize(std::string_view utf8, float size, Vec2 box) const;
    // The width and height of the text laid out at `size` in a box `width` wide.
    Vec2 Extent(std::string_view utf8, float size, float width) const;

    int atlasWidth() const { return width_; }
    int atlasHeight() const { return height_; }
    const std::vector<std::uint8_t>& atlas() const { return atlas_; }
    // Screen pixels per distance-field unit at the bake size, for the shader's edge.
    static float SdfUnitsPerPixel();

    // The DejaVu font of the build, else the usual system places; empty when none is found.
    static std::string DefaultPath();

private:
    std::vector<std::string> WrapLines(std::string_view utf8, float size, float width) const;

    std::unordered_map<std::uint32_t, Glyph> glyphs_;
    std::unordered_map<std::uint64_t, float> kerning_;
    Glyph missing_;
    std::vector<std::uint8_t> atlas_;
    int width_ = 0, height_ = 0;
    float ascent_ = 0, descent_ = 0, lineGap_ = 0;
};

// Decodes UTF-8; malformed bytes come out as U+FFFD, one per byte.
std::vector<std::uint32_t> DecodeUtf8(std::string_view s);

}  // namespace engine
