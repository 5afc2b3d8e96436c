#pragma once
// Pointer events for the UI: what is under the pointer, presses, clicks, hover and joystick
// drags. The mouse and every touch are separate pointers, so one finger can hold the joystick
// while another taps a button.
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/core/World.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Widgets.h"

namespace engine {

namespace UI {
// Topmost pointer-receiving entity at a point in reference units, or null. Higher Canvas
// sortOrder is on top (equal ones: later in the hierarchy), and within a canvas children are
// above their parent and later siblings above earlier ones. An entity receives the pointer
// when it is active, has a UIRect and an enabled receiving Image or Label, a Button or a
// Joystick, and no CanvasGroup at or above it blocks (see CanvasGroup).
Entity* Raycast(Vec2 referencePoint);
// Whether the entity itself would take the pointer where it is (wherever the pointer is).
bool ReceivesPointer(const Entity& e);
// Whether the primary pointer (Input::pointerPosition) is over a receiving element.
bool IsPointerOverUI();
// The same for the touch with that id; false when there is no such touch.
bool IsPointerOverUI(int touchId);
}  // namespace UI

// Runs in the input phase after the InputSystem. A press goes to the nearest enabled Button,
// Joystick or TextField at or above the topmost receiving entity under the pointer (a field
// pressed takes the keyboard, see TextField); a Button clicks when
// the same pointer is released over it again, unless the press became a long press (held
// over it for its longPressSeconds) or a drag of a DragScroll above it.
class UISystem : public FrameSystem {
public:
    void OnInput() override;

private:
    struct PointerKey {
        bool touch = false;
        int id = 0;
        bool operator==(const PointerKey&) const = default;
    };
    struct Pressed {
        PointerKey key;
        Ref<Entity> handler;  // what the press went to
        Ref<Joystick> joystick;
        Ref<Button> held;        // a button whose onPress ran, released with this pointer
        Ref<DragScroll> scroll;  // nearest above the press, taking it once it moves
        Vec2 start;              // reference units, where it went down
        float since = 0;         // unscaled seconds when it went down
        bool dragging = false, longPressed = false;
    };
    std::vector<Pressed> pressed_;
    std::vector<Ref<Button>> lookSet_;  // buttons whose hover/press flags we set last frame
    Ref<TextField> typing_;             // the field with the keyboard
};

}  // namespace engine
