/*
 * Flattens the canvas trees of a world into one list of quads in paint order. BuildUiDrawList
 * starts a Walk at each canvas; Walk emits an entity's image, then its label, then its children,
 * multiplying fades on the way down. The image's sprite name picks a built-in look, and labels
 * become one quad per glyph. Rects turn into pixels in ToScreen, so sizes given in reference units
 * after that point are multiplied by the canvas scale.
 */
#include "engine/render/UiDraw.h"

#include <algorithm>

#include "engine/core/Entity.h"
#include "engine/core/Registry.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/render/Font.h"
#include "engine/render/Pictures.h"
#include "engine/ui/Widgets.h"

namespace engine {

namespace {

// Disabled or destroyed components are passed over, so a later enabled one of the same type is
// still found. The pointer is borrowed from the entity.
template <class T>
const T* Enabled(const Entity& e) {
    for (auto& c : e.components())
        if (auto* t = dynamic_cast<const T*>(c.get()); t && t->enabled() && !t->isDestroyed())
            return t;
    return nullptr;
}

Color Times(Color a, Color b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}
// Up to 1, k darkens towards black; above 1 it blends towards white by the excess. A channel of
// 0.2 with k 1.35 becomes 0.2 + 0.8 * 0.35 = 0.48. Alpha is kept.
Color Shade(Color c, float k) {
    auto f = [&](float v) { return k >= 1 ? v + (1 - v) * (k - 1) : v * k; };
    return {f(c.r), f(c.g), f(c.b), c.a};
}

Rect ToScreen(const Rect& r) {
    return {Canvas::ReferenceToScreen(r.min), Canvas::ReferenceToScreen(r.max)};
}

Rect Inset(const Rect& r, float d) {
    // Capped at half the shorter side so the rect cannot turn inside out: a 10x4 rect inset by 3
    // becomes 6x0, which Add then drops.
    d = std::min({d, r.size().x * 0.5f, r.size().y * 0.5f});
    return {{r.min.x + d, r.min.y + d}, {r.max.x - d, r.max.y - d}};
}

struct Builder {
    const Font* font;
    UiDrawList out;
    float px = 1;  // screen pixels per reference unit

    void Add(const Rect& r, Color c, UiShape s, float radius = 0) {
        if (c.a <= 0 || r.size().x <= 0 || r.size().y <= 0) return;
        UiQuad q;
        q.screen = r;
        q.color = c;
        q.shape = s;
        q.radius = radius;
        out.quads.push_back(q);
    }

    // A rounded panel with a lighter rim.
    void Panel(const Rect& r, Color fill, float corner, float rim) {
        // The lighter rect is painted whole and the fill laid over it, so the rim is what stays
        // uncovered. The inner corner shrinks by the rim width to keep both curves parallel.
        Add(r, Shade(fill, 1.35f), UiShape::Rect, corner);
        Add(Inset(r, rim), fill, UiShape::Rect, std::max(0.0f, corner - rim));
    }

    void DrawImage(const Entity& e, const Image& img, const Rect& r, float alpha) {
        Color tint = img.color;
        tint.a *= alpha;
        const Button* b = Enabled<Button>(e);
        float k = 1;
        Rect box = r;
        if (b) {
            // The order matters: a button that is not interactable looks dimmed even while pressed
            // or hovered, and pressed wins over hovered. A pressed 200x100 button also shrinks by
            // 3 pixels on each edge.
            if (!b->interactable)
                k = 0.55f;
            else if (b->isPressed()) {
                k = 0.75f;
                box = Inset(r, std::min(r.size().x, r.size().y) * 0.03f);
            } else if (b->isHovered())
                k = 1.18f;
        }
        const std::string& s = img.sprite;
        float unit = std::min(box.size().x, box.size().y);
        // Only the image is left out; Walk still draws the entity's label and children.
        if (s == "clear") return;
        if (s == "button") {
            // The base colour is multiplied by the tint, so a white tint shows it unchanged. The
            // corner is limited by the short side: a button 40 pixels high gets at most 10.
            Panel(box, Shade(Times({0.22f, 0.42f, 0.82f, 1}, tint), k),
                  std::min(20 * px, unit * 0.25f), 4 * px);
        } else if (s == "panel") {
            Panel(box, Shade(Times({0.11f, 0.13f, 0.19f, 0.94f}, tint), k),
                  std::min(28 * px, unit * 0.2f), 4 * px);
        } else if (s == "blocker") {
            Add(box, Times({0, 0, 0, 0.6f}, tint), UiShape::Rect);
        } else if (s == "best") {
            Panel(box, Shade(Times({1, 0.78f, 0.2f, 1}, tint), k), unit * 0.2f, 4 * px);
        } else if (s == "figure") {
            // A small fighter: head, body, arms and legs in the tint.
            Color c = Shade(tint, k);
            // The figure is 5 units high and fits in 3 units of width, so u is the largest unit
            // that suits both. A 90x200 box gives u 30 and a figure 150 pixels tall.
            float u = std::min(box.size().x / 3, box.size().y / 5);
            Vec2 m = box.center();
            auto part = [&](float x0, float y0, float x1, float y1, UiShape shape, float round) {
                Add({{m.x + x0 * u, m.y + y0 * u}, {m.x + x1 * u, m.y + y1 * u}}, c, shape,
                    round * u);
            };
            part(-0.5f, 1.5f, 0.5f, 2.5f, UiShape::Circle, 0);       // head
            part(-0.7f, -0.4f, 0.7f, 1.4f, UiShape::Rect, 0.35f);    // body
            part(-1.3f, -0.2f, -0.85f, 1.3f, UiShape::Rect, 0.22f);  // arms
            part(0.85f, -0.2f, 1.3f, 1.3f, UiShape::Rect, 0.22f);
            part(-0.65f, -2.5f, -0.1f, -0.5f, UiShape::Rect, 0.25f);  // legs
            part(0.1f, -2.5f, 0.65f, -0.5f, UiShape::Rect, 0.25f);
        } else if (s == "picture") {
            // Looked up with each build because the coordinates shift when the texture grows. An
            // unknown id gives an empty rect, and then not even the ground is drawn.
            const Rect uv = Pictures::Uv(img.picture);
            const float side = unit;
            const Vec2 m = box.center();
            if (side <= 0 || uv.size().x <= 0 || tint.a <= 0) return;
            UiQuad q;
            q.screen = {{m.x - side / 2, m.y - side / 2}, {m.x + side / 2, m.y + side / 2}};
            // A pale ground, so that a blue figure stands out on a blue card.
            Add(q.screen, Shade(Times({0.82f, 0.88f, 0.97f, 0.9f}, tint), k), UiShape::Rect,
                side * 0.18f);
            q.color = Shade(tint, k);
            q.shape = UiShape::Picture;
            // For a picture this field carries greyness, not a corner: a saturation of 0.25 gives
            // 0.75.
            q.radius = std::clamp(1 - img.saturation, 0.0f, 1.0f);
            q.uv0 = uv.min;
            q.uv1 = uv.max;
            out.quads.push_back(q);
        } else if (s == "badge") {
            // A dark disc for a one-letter label ("i").
            Vec2 c = box.center();
            float rad = unit * 0.5f;
            Add({{c.x - rad, c.y - rad}, {c.x + rad, c.y + rad}},
                Shade(Times({0.08f, 0.12f, 0.3f, 0.9f}, tint), k), UiShape::Circle);
        } else if (s == "joystick") {
            const Joystick* j = Enabled<Joystick>(e);
            Vec2 c = box.center();
            float rad = unit * 0.5f;
            Add({{c.x - rad, c.y - rad}, {c.x + rad, c.y + rad}}, Times({0, 0, 0, 0.25f}, tint),
                UiShape::Circle);
            Add({{c.x - rad, c.y - rad}, {c.x + rad, c.y + rad}}, Times({1, 1, 1, 0.6f}, tint),
                UiShape::Ring, std::max(2.0f, 6 * px));
            // The offset is in reference units, hence the factor px. Without an enabled Joystick
            // the knob rests in the centre.
            Vec2 h = c;
            if (j) h = c + j->handleOffset() * px;
            float hr = rad * 0.38f;
            Add({{h.x - hr, h.y - hr}, {h.x + hr, h.y + hr}},
                Times({1, 1, 1, j && j->isDragging() ? 0.95f : 0.75f}, tint), UiShape::Circle);
        } else {
            // Any other sprite name ends here as a plain rect in the tint.
            Add(box, Shade(tint, k), UiShape::Rect);
        }
    }

    void DrawLabel(const Label& l, const Rect& r, float scaleY, float alpha) {
        if (!font || !font->loaded() || l.text.empty()) return;
        Color c = l.color;
        c.a *= alpha;
        if (c.a <= 0) return;
        const float scale = scaleY * Canvas::scaleFactor();
        float size = l.fontSize * scale;
        // Written as a negated test so that NaN is refused as well. The check is repeated below
        // because fitting can shrink the text under one pixel.
        if (!(size >= 1)) return;
        const Rect box = l.padding > 0 ? Inset(r, l.padding * scale) : r;
        // Never past its box: a name longer than its button shrinks to fit.
        size = font->FitSize(l.text, size, box.size());
        if (!(size >= 1)) return;
        int align = l.alignment == TextAlignment::Left    ? 0
                    : l.alignment == TextAlignment::Right ? 2
                                                          : 1;
        AppendTextQuads(*font, l.text, size, align, box, c, out.quads);
    }

    void Walk(const Entity& e, const detail::Placement& here, float alpha) {
        // Returning here drops the whole subtree, not just this entity.
        if (!e.activeInHierarchy() || e.isDestroyed()) return;
        // All enabled groups count: 0.5 inside 0.5 leaves 0.25. As alpha is passed by value,
        // siblings are not affected.
        for (auto& c : e.components())
            if (auto* g = dynamic_cast<const CanvasGroup*>(c.get());
                g && g->enabled() && !g->isDestroyed())
                alpha *= g->alpha();
        // Comes before the joystick check, so a dragged joystick in a fully faded branch does not
        // hide the cursor.
        if (alpha <= 0) return;
        Rect screen = ToScreen(here.rect);
        if (const Image* img = Enabled<Image>(e)) DrawImage(e, *img, screen, alpha);
        if (const Label* l = Enabled<Label>(e))
            DrawLabel(*l, screen, std::fabs(here.scale.y), alpha);
        if (const Joystick* j = Enabled<Joystick>(e); j && j->isDragging()) out.cursorHidden = true;
        for (auto& ch : e.children()) {
            if (ch->GetComponent<Canvas>()) continue;  // drawn as a canvas of its own
            const UIRect* r = ch->GetComponent<UIRect>();
            // A child without a UIRect passes on its parent's placement, so its own children are
            // laid out as if it were not there.
            Walk(*ch, r ? detail::PlaceChild(here, *r) : here, alpha);
        }
    }
};

}  // namespace

void AppendTextQuads(const Font& font, const std::string& text, float size, int align,
                     const Rect& box, Color color, std::vector<UiQuad>& out) {
    if (!font.loaded()) return;
    // The ratio of wanted to baked size: text at half kBakeSize gets 0.5.
    const float k = size / Font::kBakeSize;
    for (const GlyphQuad& g : font.Layout(text, size, align, box.min, box.max)) {
        UiQuad q;
        q.screen = {g.min, g.max};
        q.color = color;
        q.shape = UiShape::Text;
        q.uv0 = {g.u0, g.v0};
        q.uv1 = {g.u1, g.v1};
        q.textScale = k;
        out.push_back(q);
    }
}

UiDrawList BuildUiDrawList(const World& world, const Font* font) {
    const std::vector<Canvas*> canvases = Canvas::InDrawingOrder(world);
    Builder b{font, {}, Canvas::scaleFactor()};
    for (const Canvas* c : canvases) {
        // Fades above a nested canvas reach it too.
        float alpha = 1;
        // Starts from the parent because Walk itself applies the groups on the canvas's own
        // entity; starting there would count them twice.
        if (c->entity().parent()) alpha = CanvasGroup::EffectiveAlpha(*c->entity().parent());
        b.Walk(c->entity(), detail::CanvasPlacement(), alpha);
    }
    // A member of a local is not moved implicitly on return, so without the move the quads would
    // be copied.
    return std::move(b.out);
}

}  // namespace engine
