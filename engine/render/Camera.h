#pragma once
// The camera as game code sees it: a perspective view from its entity's transform, with the
// ray through a screen point and the screen point of a world position. Drawing comes with the
// renderer; these are the parts the game's rules and the driver need.
#include <vector>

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

// A part of the screen as fractions of its width and height (origin bottom-left).
struct ScreenBand {
    RAGTAG_RECORD(ScreenBand)
    float left = 0, bottom = 0, right = 1, top = 1;
    bool operator==(const ScreenBand&) const = default;
};

// Where a camera turned by `rotation`, with the vertical field of view `fovY` (degrees) on a
// screen `aspect` wide for 1 high, stands to see every point inside `band` and at least
// `nearest` in front of it, as close to them as that allows; centred in the band along the
// axis that has room to spare. The band must hold the screen's centre. False without points.
bool FramePoints(const std::vector<Vec3>& points, Quat rotation, float fovY, float aspect,
                 ScreenBand band, float nearest, Vec3* position);

}  // namespace engine
