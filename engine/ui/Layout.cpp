/*
 * Places a widget by climbing from its entity to the nearest canvas, or to the root if there is
 * none, then applying each UIRect inside its parent's rect on the way back down. Nothing is
 * cached: a query reads the transforms and the screen size as they are at that moment. The scaler
 * functions of Canvas convert between screen pixels and reference units, and the screen rect they
 * give is where the layout starts. Enabled canvases sit in one list shared by all worlds, which
 * InDrawingOrder filters and sorts anew on each call.
 */
#include "engine/ui/Layout.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"

namespace engine {

RAGTAG_REGISTER(UIRect);
RAGTAG_REGISTER(Canvas);
RAGTAG_REGISTER(CanvasGroup);

void UIRect::Reflect(ComponentBuilder<UIRect>& r) {
    r.field("anchor", &UIRect::anchor)
        .field("pivot", &UIRect::pivot)
        .field("size", &UIRect::size)
        .field("stretch", &UIRect::stretch)
        .field("stretchX", &UIRect::stretchX)
        .field("portrait", &UIRect::portrait)
        .field("portraitAnchor", &UIRect::portraitAnchor)
        .field("portraitPivot", &UIRect::portraitPivot)
        .field("portraitSize", &UIRect::portraitSize)
        .field("portraitOffset", &UIRect::portraitOffset)
        .field("portraitScale", &UIRect::portraitScale);
}

void Canvas::Reflect(ComponentBuilder<Canvas>& r) {
    r.field("sortOrder", &Canvas::sortOrder);
}

void CanvasGroup::Reflect(ComponentBuilder<CanvasGroup>& r) {
    r.field("alpha", &CanvasGroup::alpha_).field("blocksPointer", &CanvasGroup::blocksPointer);
}

namespace {

// Every enabled canvas on an active entity, of every world. A canvas always hears OnDisable
// before it goes (destroyed alone, with its entity or with its world), so none is left here.
std::vector<Canvas*>& LiveCanvases() {
    // Built on first use, so it exists whatever the order in which static objects are set up.
    static std::vector<Canvas*> live;
    return live;
}

// Sibling indices from the root down: comparing two of them gives the hierarchy order.
std::vector<std::size_t> HierarchyPath(const Entity& e, const World& world) {
    std::vector<std::size_t> path;
    const Entity* x = &e;
    for (; x->parent(); x = x->parent()) {
        const auto& siblings = x->parent()->children();
        // A linear search among the siblings at each level. InDrawingOrder builds each path once
        // before sorting, not inside the comparison.
        path.push_back(static_cast<std::size_t>(
            std::find_if(siblings.begin(), siblings.end(),
                         [x](const std::unique_ptr<Entity>& s) { return s.get() == x; }) -
            siblings.begin()));
    }
    // The loop stops at the entity without a parent, whose siblings are the world's roots. It is
    // found there only if e belongs to this world.
    const auto& roots = world.roots();
    path.push_back(static_cast<std::size_t>(
        std::find_if(roots.begin(), roots.end(),
                     [x](const std::unique_ptr<Entity>& r) { return r.get() == x; }) -
        roots.begin()));
    std::reverse(path.begin(), path.end());
    return path;
}

}  // namespace

void Canvas::OnEnable() {
    LiveCanvases().push_back(this);
}

void Canvas::OnDisable() {
    auto& live = LiveCanvases();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

std::vector<Canvas*> Canvas::InDrawingOrder(const World& world) {
    struct Entry {
        Canvas* canvas;
        std::vector<std::size_t> path;
    };
    std::vector<Entry> entries;
    for (Canvas* c : LiveCanvases())
        if (c->entity().world() == &world && !c->isDestroyed())
            entries.push_back({c, HierarchyPath(c->entity(), world)});
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.canvas->sortOrder != b.canvas->sortOrder)
            return a.canvas->sortOrder < b.canvas->sortOrder;
        // Vectors compare element by element and a prefix comes first, so {0,2} sorts before its
        // descendant {0,2,1}, and both before {1}. A nested canvas thus draws over the one around
        // it.
        return a.path < b.path;
    });
    std::vector<Canvas*> out;
    out.reserve(entries.size());
    for (const Entry& e : entries) out.push_back(e.canvas);
    return out;
}

Rect UIRect::rect() const {
    return UI::RectOf(entity());
}

float CanvasGroup::EffectiveAlpha(const Entity& e) {
    float a = 1;
    // Climbs to the root, past any canvas on the way, so a group above a nested canvas counts too.
    // Alpha 0.5 inside 0.5 gives 0.25; no group at all gives 1.
    for (const Entity* x = &e; x; x = x->parent())
        for (auto& c : x->components())
            if (auto* g = dynamic_cast<const CanvasGroup*>(c.get());
                g && g->enabled() && !g->isDestroyed())
                a *= g->alpha();
    return a;
}

// ---- scaler ----------------------------------------------------------------------------------

float Canvas::scaleFactor() {
    const float w = static_cast<float>(Screen::width()), h = static_cast<float>(Screen::height());
    const float fit = std::min(w / kReferenceWidth, h / kReferenceHeight);
    const float floor = Screen::dpi() / kFloorDpi;
    const float cap = IsPortrait() ? w / kPortraitWidth : fit;
    // In landscape cap equals fit, so the result is fit whatever the dpi. A 1080x2400 portrait
    // screen at 420 dpi has fit 0.5625, floor 1 and cap 1, giving 1; at 210 dpi the floor is 0.5
    // and fit wins.
    return std::max(fit, std::min(floor, cap));
}

bool Canvas::IsPortrait() {
    // A square screen counts as landscape.
    return Screen::height() > Screen::width();
}

Rect Canvas::ScreenRect() {
    return {ScreenToReference({0, 0}), ScreenToReference({static_cast<float>(Screen::width()),
                                                          static_cast<float>(Screen::height())})};
}

namespace {
Vec2 ScreenOffset(float s) {
    // Negative where the scaled area is larger than the screen: 1080 pixels across at scale 1
    // gives -420, so the left screen edge lies at reference x 420.
    return {(Screen::width() - kReferenceWidth * s) * 0.5f,
            (Screen::height() - kReferenceHeight * s) * 0.5f};
}
}  // namespace

Vec2 Canvas::ScreenToReference(Vec2 p) {
    float s = scaleFactor();  // Screen keeps its size at 1 pixel or more, so s > 0
    return (p - ScreenOffset(s)) * (1 / s);
}

Vec2 Canvas::ReferenceToScreen(Vec2 r) {
    float s = scaleFactor();
    return r * s + ScreenOffset(s);
}

// ---- layout ----------------------------------------------------------------------------------

namespace detail {

Placement CanvasPlacement() {
    return {Canvas::ScreenRect(), {1, 1}};
}

Placement PlaceChild(const Placement& parent, const UIRect& r) {
    const Rect& p = parent.rect;
    const Transform& t = r.transform();
    const bool portrait = r.portrait && Canvas::IsPortrait();
    const Vec2 anchor = portrait ? r.portraitAnchor : r.anchor;
    const Vec2 pivot = portrait ? r.portraitPivot : r.pivot;
    Vec3 local = t.localPosition();
    Vec3 localScale = t.localScale();
    // Changes go to the local copies, not to the transform, so repeated layouts don't add the
    // portrait offset up.
    if (portrait) {
        local.x += r.portraitOffset.x;
        local.y += r.portraitOffset.y;
        localScale = localScale * r.portraitScale;
    }
    Vec2 anchorPoint{p.min.x + anchor.x * (p.max.x - p.min.x),
                     p.min.y + anchor.y * (p.max.y - p.min.y)};
    // The offset is in the parent's units, hence the parent's scale; the widget's own scale
    // doesn't move its pivot.
    Vec2 pivotPoint{anchorPoint.x + local.x * parent.scale.x,
                    anchorPoint.y + local.y * parent.scale.y};
    Vec2 scale{parent.scale.x * localScale.x, parent.scale.y * localScale.y};
    if (r.stretch) {
        // The rect keeps the parent's full size, whatever this widget's scale; that scale is still
        // passed on to the children.
        Vec2 off = pivotPoint - p.center();
        return {Rect{p.min + off, p.max + off}, scale};
    }
    Vec2 base = portrait ? r.portraitSize : r.size;
    // Divided by the scale here because it is multiplied back below: a parent 2400 wide, size.x 40
    // and scale 2 give 1160, then 2320 in the end. A zero scale would divide by zero, so it keeps
    // the plain size.
    if (r.stretchX && !Canvas::IsPortrait() && scale.x != 0)
        base.x = std::max(0.0f, (p.max.x - p.min.x) / scale.x - r.size.x);
    Vec2 size{base.x * scale.x, base.y * scale.y};
    // With anchor and pivot at the centre of 0..1920 x 0..1080, local position (10,0), size 100
    // and scale 2, the pivot lands on (970,540) and the rect runs from (870,440) to (1070,640).
    Vec2 a{pivotPoint.x - pivot.x * size.x, pivotPoint.y - pivot.y * size.y};
    Vec2 b = a + size;
    // A negative scale mirrors the rect; min stays the lower corner.
    return {
        Rect{{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}},
        scale};
}

}  // namespace detail

namespace UI {

namespace {
detail::Placement PlacementOf(const Entity& e) {
    // Tested before the parent, so a nested canvas starts again from the full screen and ignores
    // the scale built up above it.
    if (e.GetComponent<Canvas>()) return detail::CanvasPlacement();
    detail::Placement parent = e.parent() ? PlacementOf(*e.parent()) : detail::CanvasPlacement();
    const UIRect* r = e.GetComponent<UIRect>();
    return r ? detail::PlaceChild(parent, *r) : parent;
}
}  // namespace

Rect RectOf(const Entity& e) {
    return PlacementOf(e).rect;
}

}  // namespace UI

}  // namespace engine
