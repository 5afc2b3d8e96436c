#pragma once
// Where widgets are: rects in a 1920x1080 reference space, the canvases that root UI trees and
// map that space onto the screen, and the groups that fade or shield whole subtrees.
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"
#include "engine/tween/Tween.h"

namespace engine {

class Entity;

inline constexpr float kReferenceWidth = 1920;
inline constexpr float kReferenceHeight = 1080;
// The physical floor: a touch target of kMinTargetReference units (the smallest the designs
// use) is at least 48 dp (1/160 inch each) once a reference unit is dpi / kFloorDpi pixels.
inline constexpr float kMinTargetReference = 126;
inline constexpr float kFloorDpi = 160 * kMinTargetReference / 48;  // 420
// The narrowest canvas the portrait arrangement is laid out for.
inline constexpr float kPortraitWidth = 1080;

struct Rect {
    Vec2 min, max;
    bool contains(Vec2 p) const {
        return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y;
    }
    Vec2 center() const { return (min + max) * 0.5f; }
    Vec2 size() const { return max - min; }
    bool operator==(const Rect&) const = default;
};

// On every widget. The entity's local position x,y is the offset of the pivot from the anchor
// point, in the parent's units; its local scale scales the widget and its children. Rotation
// plays no part in UI layout.
class UIRect : public Component {
    RAGTAG_COMPONENT(UIRect)
public:
    Vec2 anchor{0.5f, 0.5f};  // 0..1 in the parent rect
    Vec2 pivot{0.5f, 0.5f};   // 0..1 in this rect
    Vec2 size{100, 100};      // reference units, before scale
    bool stretch = false;     // fill the parent rect (anchor, pivot and size unused)
    // Landscape only: as wide as the parent less size.x, so that a bar spans any screen width.
    bool stretchX = false;

    // The portrait arrangement: on a canvas taller than wide these replace anchor, pivot and
    // size, add portraitOffset to the local position and multiply the local scale by
    // portraitScale. The local position itself stays what animations move.
    bool portrait = false;
    Vec2 portraitAnchor{0.5f, 0.5f};
    Vec2 portraitPivot{0.5f, 0.5f};
    Vec2 portraitSize{100, 100};
    Vec2 portraitOffset;
    float portraitScale = 1;

    Rect rect() const;  // in reference units
};

// The root of a UI tree: its rect is the whole reference area, whatever its own transform.
// Higher sortOrder draws (and takes the pointer) on top.
class Canvas : public Component {
    RAGTAG_COMPONENT(Canvas)
public:
    int sortOrder = 0;

    // Screen pixels per reference unit: the 1920x1080 reference area fitted to the screen and
    // centred, raised towards the physical floor (Screen::dpi() / kFloorDpi) as far as the
    // arrangement still fits: in portrait up to a canvas kPortraitWidth wide; a landscape
    // canvas always holds the whole reference area.
    static float scaleFactor();
    // The whole screen in reference units: the canvas rect that anchors refer to. On a 16:9
    // screen it is exactly 0..1920 x 0..1080; other shapes extend it round the centred area.
    static Rect ScreenRect();
    static bool IsPortrait();  // the screen is taller than wide
    static Vec2 ScreenToReference(Vec2 screenPixels);
    static Vec2 ReferenceToScreen(Vec2 reference);

    // The world's enabled canvases on active entities, lowest sortOrder first (equal ones in
    // hierarchy order, so the later one is on top). Canvases keep this list themselves as
    // they are enabled and disabled: the pointer and the UI drawing ask for it every frame,
    // and a battle holds thousands of entities.
    static std::vector<Canvas*> InDrawingOrder(const World& world);

    void OnEnable() override;
    void OnDisable() override;
};

// Fades a subtree and decides whether it takes the pointer: nothing at or below a group with
// blocksPointer false or an effective alpha (product down the chain) of 0 receives it.
class CanvasGroup : public Component, public Fadeable {
    RAGTAG_COMPONENT(CanvasGroup)
public:
    bool blocksPointer = true;

    float alpha() const override { return alpha_; }
    void setAlpha(float a) override { alpha_ = a; }
    // Product of the alphas of the enabled groups at and above e.
    static float EffectiveAlpha(const Entity& e);

private:
    float alpha_ = 1;
};

namespace UI {
// The rect of any entity under a canvas, in reference units: each UIRect between it and the
// nearest Canvas (self included) places it within its parent's rect. An entity without a
// UIRect takes its parent's rect unchanged; one without a Canvas above is laid out in the
// full reference area.
Rect RectOf(const Entity& e);
}  // namespace UI

namespace detail {
// One step of the layout, shared by RectOf and the pointer's walk down the tree.
struct Placement {
    Rect rect;
    Vec2 scale{1, 1};  // accumulated local scale
};
Placement PlaceChild(const Placement& parent, const UIRect& r);
Placement CanvasPlacement();
}  // namespace detail

}  // namespace engine
