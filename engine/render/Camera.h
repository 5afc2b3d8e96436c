#pragma once
// The camera as game code sees it: a perspective view from its entity's transform, with the
// ray through a screen point and the screen point of a world position. Drawing comes with the
// renderer; these are the parts the game's rules and the driver need.
#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"

namespace engine {

struct Ray {
    Vec3 origin;
    Vec3 direction;  // unit length
    Vec3 GetPoint(float distance) const { return origin + direction * distance; }
};

// The screen-space anti-aliasing pass a camera renders with.
enum class AntialiasingMode { None, FXAA };
RAGTAG_ENUM(AntialiasingMode, None, FXAA)

class Camera : public Component {
    RAGTAG_COMPONENT(Camera)
public:
    float fieldOfView = 60;  // vertical, degrees
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000;
    bool allowMSAA = true;  // multisampling switch
    // Render settings that the graphics quality switches (together with the post-processing).
    AntialiasingMode antialiasing = AntialiasingMode::None;
    bool renderPostProcessing = false;

    // The first active, enabled camera tagged "MainCamera", else the first active camera.
    static Camera* main();

    // Screen points are in pixels, origin bottom-left, over Screen::width() x height().
    Ray ScreenPointToRay(Vec2 screen) const;
    // x, y in pixels; z is the distance in front of the camera (negative: behind it).
    Vec3 WorldToScreenPoint(Vec3 world) const;
};

}  // namespace engine
