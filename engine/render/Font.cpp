/*
 * Bakes a fixed set of characters from a TrueType font into one distance-field atlas, then
 * measures, wraps and places text from the tables that baking leaves behind. Load fills the atlas,
 * glyph, kerning and line metric members, all in pixels at kBakeSize; the text methods scale them
 * by size / kBakeSize. Text is cut into lines by WrapLines, decoded by DecodeUtf8 and summed by
 * Measure, and Extent, FitSize and Layout build on those results. Load must succeed before Layout
 * returns any quads.
 */
#include "engine/render/Font.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>

namespace engine {

namespace {

// Field value on the outline itself; inside is higher, outside lower. With a padding of 6 the
// slope is 128 / 6 = 21.33 per pixel, so the field reaches 0 just at the padding's outer edge.
constexpr unsigned char kOnEdge = 128;
constexpr float kDistScale = 128.0f / Font::kSdfPadding;  // field units per pixel

// Code points 127 to 159 are control codes and are left out. U+FFFD is included because DecodeUtf8
// emits it for malformed input.
std::vector<std::uint32_t> Charset() {
    std::vector<std::uint32_t> cps;
    for (std::uint32_t c = 32; c < 127; ++c) cps.push_back(c);
    for (std::uint32_t c = 160; c < 256; ++c) cps.push_back(c);
    for (std::uint32_t c : {0x2013u, 0x2014u, 0x2018u, 0x2019u, 0x201Cu, 0x201Du, 0x2022u, 0x2026u,
                            0x20ACu, 0x2190u, 0x2191u, 0x2192u, 0x2193u, 0x2605u, 0xFFFDu})
        cps.push_back(c);
    return cps;
}

}  // namespace

std::vector<std::uint32_t> DecodeUtf8(std::string_view s) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the sequence length. A stray continuation byte (0x80 to
        // 0xBF) or a byte from 0xF8 up gets 0 and is rejected below.
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        std::uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
        // Checked before the loop so that a sequence cut off by the end of the string is not read
        // past it.
        bool ok = len > 0 && i + len <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) ok = false;
            // Each continuation byte adds six bits: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 =
            // 0xE9.
            cp = (cp << 6) | (d & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            // Only one byte is skipped, so a valid character right after a broken lead byte still
            // decodes: E2 41 gives U+FFFD and then 'A'.
            ++i;
            continue;
        }
        out.push_back(cp);
        i += len;
    }
    return out;
}

// Both failure returns come before any member is assigned, so a failed call leaves an already
// loaded font as it was. `error` is written only on failure and must then point to a string.
bool Font::Load(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (path.empty() || !in) {
        *error = "cannot read font " + (path.empty() ? std::string("(none found)") : path);
        return false;
    }
    std::vector<unsigned char> ttf((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    // Keeps pointers into `ttf`, which therefore has to live until the last stb call below.
    stbtt_fontinfo info;
    int offset = ttf.size() >= 12 ? stbtt_GetFontOffsetForIndex(ttf.data(), 0) : -1;
    if (offset < 0 || !stbtt_InitFont(&info, ttf.data(), offset)) {
        *error = path + ": not a TrueType font";
        return false;
    }
    // Converts font units to pixels so that ascent minus descent comes to kBakeSize.
    float scale = stbtt_ScaleForPixelHeight(&info, kBakeSize);
    int asc = 0, desc = 0, gap = 0;
    stbtt_GetFontVMetrics(&info, &asc, &desc, &gap);
    ascent_ = asc * scale;
    descent_ = desc * scale;
    lineGap_ = gap * scale;

    // A rendered glyph waiting to be packed: all sizes must be known before places can be given
    // out. `pixels` is owned here until stbtt_FreeSDF; `advance` is still in font units.
    struct Baked {
        std::uint32_t cp;
        unsigned char* pixels;
        int w, h, xoff, yoff;
        int advance;
    };
    std::vector<Baked> baked;
    std::vector<std::uint32_t> cps = Charset();
    for (std::uint32_t cp : cps) {
        int glyph = stbtt_FindGlyphIndex(&info, static_cast<int>(cp));
        // Index 0 means that the font lacks the character. Skipping it lets Find fall back to '?',
        // which is itself kept whatever its index.
        if (glyph == 0 && cp != '?') continue;
        Baked b{cp, nullptr, 0, 0, 0, 0, 0};
        int lsb = 0;
        stbtt_GetGlyphHMetrics(&info, glyph, &b.advance, &lsb);
        // Returns null for a glyph without an outline, such as the space; it is still recorded
        // because its advance matters.
        b.pixels = stbtt_GetGlyphSDF(&info, scale, glyph, kSdfPadding, kOnEdge, kDistScale, &b.w,
                                     &b.h, &b.xoff, &b.yoff);
        baked.push_back(b);
    }
    // Shelf packing into a 1024-wide atlas, tallest first.
    width_ = 1024;
    // Indices are sorted instead of the glyphs, so places[i] keeps matching baked[i].
    std::vector<std::size_t> order(baked.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return baked[a].h > baked[b].h; });
    struct Place {
        int x, y;
    };
    std::vector<Place> places(baked.size());
    int x = 0, y = 0, shelf = 0;
    for (std::size_t i : order) {
        // The extra 1 leaves an empty column between neighbours, as the one below leaves an empty
        // row between shelves. At x = 1000 a glyph 30 wide needs 1031 > 1024 and opens a new
        // shelf.
        if (x + baked[i].w + 1 > width_) {
            x = 0;
            y += shelf + 1;
            shelf = 0;
        }
        places[i] = {x, y};
        x += baked[i].w + 1;
        shelf = std::max(shelf, baked[i].h);
    }
    // Doubles up to the first power of two that holds the last shelf: 300 rows give 512.
    height_ = 1;
    while (height_ < y + shelf + 1) height_ *= 2;
    // Zero reads as far outside the outline, so the gaps draw nothing. A filled atlas is also what
    // loaded() tests for.
    atlas_.assign(static_cast<std::size_t>(width_) * height_, 0);
    glyphs_.clear();
    for (std::size_t i = 0; i < baked.size(); ++i) {
        const Baked& b = baked[i];
        Glyph g;
        g.advance = b.advance * scale;
        if (b.pixels) {
            for (int r = 0; r < b.h; ++r)
                std::copy(b.pixels + r * b.w, b.pixels + (r + 1) * b.w,
                          atlas_.begin() + static_cast<std::ptrdiff_t>((places[i].y + r) * width_ +
                                                                       places[i].x));
            g.empty = false;
            // stb's offsets include the padding, so the quad is larger than the visible shape and
            // has room for the field around it.
            g.x0 = static_cast<float>(b.xoff);
            g.x1 = static_cast<float>(b.xoff + b.w);
            // With yoff = -40 and h = 50 the quad runs from y0 = -10 to y1 = 40 around the
            // baseline. v0 is the top atlas row and so belongs to y1.
            g.y1 = static_cast<float>(-b.yoff);  // stb's y grows downwards
            g.y0 = static_cast<float>(-b.yoff - b.h);
            g.u0 = static_cast<float>(places[i].x) / width_;
            g.u1 = static_cast<float>(places[i].x + b.w) / width_;
            g.v0 = static_cast<float>(places[i].y) / height_;
            g.v1 = static_cast<float>(places[i].y + b.h) / height_;
            stbtt_FreeSDF(b.pixels, nullptr);
        }
        glyphs_[b.cp] = g;
    }
    missing_ = glyphs_.count('?') ? glyphs_['?'] : Glyph{};
    kerning_.clear();
    for (std::uint32_t a = 32; a < 127; ++a)
        for (std::uint32_t c = 32; c < 127; ++c) {
            int k = stbtt_GetCodepointKernAdvance(&info, static_cast<int>(a), static_cast<int>(c));
            // The left character fills the key's high half and the right one the low half, since
            // "AV" and "VA" kern differently. Pairs without an entry read as 0.
            if (k) kerning_[(std::uint64_t{a} << 32) | c] = k * scale;
        }
    return true;
}

// The reference points into this font's own tables, so it must not be kept across another Load.
const Glyph& Font::Find(std::uint32_t cp) const {
    auto it = glyphs_.find(cp);
    return it != glyphs_.end() ? it->second : missing_;
}

float Font::Kerning(std::uint32_t a, std::uint32_t b) const {
    auto it = kerning_.find((std::uint64_t{a} << 32) | b);
    return it != kerning_.end() ? it->second : 0;
}

// Change in a sample normalised to 0..1 across one pixel at the bake size: 21.33 / 255, about
// 0.084.
float Font::SdfUnitsPerPixel() {
    return kDistScale / 255.0f;
}

// Adds up pen advances, not visible edges, so trailing spaces count. A newline is not treated as a
// break here; WrapLines has to split the text first.
float Font::Measure(std::string_view utf8, float size) const {
    float k = size / kBakeSize, w = 0;
    std::uint32_t prev = 0;
    for (std::uint32_t cp : DecodeUtf8(utf8)) {
        w += (Find(cp).advance + (prev ? Kerning(prev, cp) : 0)) * k;
        prev = cp;
    }
    return w;
}

// Splits at newlines first, then fills each paragraph word by word. Even empty text yields one
// (empty) line, which the line arithmetic in Extent and Layout relies on.
std::vector<std::string> Font::WrapLines(std::string_view text, float size, float width) const {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // `<=` lets a trailing newline produce a last empty line: "a\n" gives "a" and "".
    while (start <= text.size()) {
        std::size_t nl = text.find('\n', start);
        std::string_view para =
            text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        // Greedy: add words while they fit; a single word too long keeps its own line.
        std::string line;
        std::size_t i = 0;
        while (i <= para.size()) {
            std::size_t sp = para.find(' ', i);
            std::string_view word =
                para.substr(i, sp == std::string_view::npos ? std::string_view::npos : sp - i);
            std::string trial = line.empty() ? std::string(word) : line + " " + std::string(word);
            // The whole trial line is measured again, so kerning around the joining space counts.
            // The space at a wrap is dropped.
            if (!line.empty() && Measure(trial, size) > width) {
                lines.push_back(line);
                line = std::string(word);
            } else {
                line = trial;
            }
            if (sp == std::string_view::npos) break;
            i = sp + 1;
        }
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return lines;
}

Vec2 Font::Extent(std::string_view utf8, float size, float width) const {
    float k = size / kBakeSize, w = 0;
    std::vector<std::string> lines = WrapLines(utf8, size, width);
    for (const std::string& line : lines) w = std::max(w, Measure(line, size));
    // The line gap counts only between lines. With ascent 38, descent -10 and gap 2, three lines
    // at size 24 take 50 * 0.5 * 2 + 48 * 0.5 = 74.
    float h = lineHeight() * k * static_cast<float>(lines.size() - 1) + (ascent_ - descent_) * k;
    return {w, h};
}

// An unloaded font or a size that is not positive (NaN included) comes back unchanged. 0 means
// that no tried size down to 1 fits, and Layout draws nothing at 0.
float Font::FitSize(std::string_view utf8, float size, Vec2 box) const {
    if (!loaded() || !(size > 0)) return size;
    auto fits = [&](float s) {
        Vec2 e = Extent(utf8, s, box.x);
        return e.x <= box.x && e.y <= box.y;
    };
    if (fits(size)) return size;
    // Wrapping makes the fit not quite monotonic in size; stepping down finds the largest size
    // that fits to within 3 %, and a few dozen layouts of a short label cost nothing.
    for (float s = size * 0.97f; s >= 1; s *= 0.97f)
        if (fits(s)) return s;
    return 0;
}

std::vector<GlyphQuad> Font::Layout(std::string_view utf8, float size, int align, Vec2 boxMin,
                                    Vec2 boxMax) const {
    std::vector<GlyphQuad> out;
    if (!loaded() || !(size > 0)) return out;
    float k = size / kBakeSize;
    std::vector<std::string> lines = WrapLines(utf8, size, boxMax.x - boxMin.x);
    float lh = lineHeight() * k;
    // The block's cap-to-descender span centred in the box.
    float blockH = lh * static_cast<float>(lines.size() - 1) + (ascent_ - descent_) * k;
    // y grows upwards. A block 74 high in a box from 0 to 100 starts at 50 + 37 = 87, leaving 13
    // above and below.
    float top = (boxMin.y + boxMax.y) * 0.5f + blockH * 0.5f;
    for (std::size_t li = 0; li < lines.size(); ++li) {
        float baseline = top - ascent_ * k - lh * static_cast<float>(li);
        float w = Measure(lines[li], size);
        // Any `align` other than 0 or 2 centres. An overlong line sticks out on the right, on the
        // left or on both sides accordingly.
        float pen = align == 0   ? boxMin.x
                    : align == 2 ? boxMax.x - w
                                 : (boxMin.x + boxMax.x - w) * 0.5f;
        std::uint32_t prev = 0;
        for (std::uint32_t cp : DecodeUtf8(lines[li])) {
            // Same advance and kerning sums as Measure, so the line ends where `w` placed it.
            if (prev) pen += Kerning(prev, cp) * k;
            const Glyph& g = Find(cp);
            // Spaces only move the pen. In the quad, v1 goes with the lower corner because v runs
            // down the atlas while y runs up.
            if (!g.empty)
                out.push_back({{pen + g.x0 * k, baseline + g.y0 * k},
                               {pen + g.x1 * k, baseline + g.y1 * k},
                               g.u0,
                               g.v1,
                               g.u1,
                               g.v0});
            pen += g.advance * k;
            prev = cp;
        }
    }
    return out;
}

// Candidates are tried in order, and the first that is a regular file wins.
std::string Font::DefaultPath() {
    std::vector<std::string> candidates;
#ifdef RAGTAG_FONT_FILE
    candidates.push_back(RAGTAG_FONT_FILE);
#endif
    candidates.push_back("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    candidates.push_back("/usr/share/fonts/TTF/DejaVuSans.ttf");
    for (const std::string& c : candidates) {
        // With an error code, a path that cannot be examined counts as absent instead of throwing.
        std::error_code ec;
        if (std::filesystem::is_regular_file(c, ec)) return c;
    }
    return {};
}

}  // namespace engine
