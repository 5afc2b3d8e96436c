#pragma once
// The widgets: images (also used as panel backgrounds), labels, buttons and the on-screen
// joystick. They hold what the renderer and game code read; the UISystem drives the pointer.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/tween/Tween.h"

namespace engine {

class Image : public Component, public Fadeable {
    RAGTAG_COMPONENT(Image)
public:
    Color color;  // the tint; an alpha of 0 still takes the pointer
    bool receivesPointer = true;
    std::string sprite;  // a name the renderer looks up
    // With the sprite "picture": which of the renderer's pictures (engine/render/Pictures.h),
    // drawn square in the middle of the rect, its colours mixed towards grey as saturation
    // falls to 0. Set by code, not content.
    int picture = -1;
    float saturation = 1;

    float alpha() const override { return color.a; }
    void setAlpha(float a) override { color.a = a; }
};

enum class TextAlignment { Left, Center, Right };
RAGTAG_ENUM(TextAlignment, Left, Center, Right)

class Label : public Component, public Fadeable {
    RAGTAG_COMPONENT(Label)
public:
    std::string text;
    float fontSize = 36;
    Color color;
    TextAlignment alignment = TextAlignment::Center;
    // Kept clear inside the box on every side, in canvas units: text on a panel of its own
    // (an Image on the same entity) stays off the panel's rim.
    float padding = 0;
    bool receivesPointer = false;

    float alpha() const override { return color.a; }
    void setAlpha(float a) override { color.a = a; }
};

// One entry of a button's onClick, as content writes it:
//   { "call": "Type.Operation", "arg": 3, "target": "relative/path:Type" }
// "arg" is there exactly when the operation takes one, of its kind. Without "target" the
// component is found at click time: through the type's instance accessor when it has one,
// else the first active component of the type in the world. Loading checks all of it.
struct ClickBinding {
    const ComponentInfo* type = nullptr;
    const OperationInfo* operation = nullptr;
    OpArg arg;
    Ref<Component> target;  // set by "target"
    bool hasTarget = false;

    std::string call() const;  // "Type.Operation"
    // Runs it; false (with a line on stderr naming `who`) when there is nothing to call it on.
    bool Invoke(const std::string& who) const;
};
template <>
const TypeDesc& BuiltinDesc<ClickBinding>();

class Button : public Component {
    RAGTAG_COMPONENT(Button)
public:
    bool interactable = true;
    std::vector<ClickBinding> onClick;
    // Hold-to-act buttons (zoom): onPress runs when a pointer goes down on the button,
    // onRelease when that pointer is lifted, wherever it is by then.
    std::vector<ClickBinding> onPress;
    std::vector<ClickBinding> onRelease;

    // Run after the bindings, in the order added. Not part of content and not copied.
    void AddListener(std::function<void()> fn) { listeners_.push_back(std::move(fn)); }
    void RemoveAllListeners() { listeners_.clear(); }
    // Run when a pointer has stayed down on the button for longPressSeconds (a touch's way
    // to ask about a thing); that press then does not click. Not part of content either.
    void AddLongPressListener(std::function<void()> fn) {
        longPressListeners_.push_back(std::move(fn));
    }
    bool hasLongPress() const { return longPressSeconds > 0 && !longPressListeners_.empty(); }
    float longPressSeconds = 0.5f;
    bool LongPress();  // runs those listeners, under the same conditions as Click

    // Runs the bindings in order, then the listeners, when active, enabled and interactable.
    // True when it ran.
    bool Click();
    bool Press();    // runs onPress, under the same conditions as Click
    void Release();  // runs onRelease if the press ran

    // Look state for drawing, kept by the UISystem.
    bool isHovered() const { return hovered_; }  // a pointer is over it
    bool isPressed() const { return pressed_; }  // a pointer pressed on it is held over it

private:
    friend class UISystem;
    std::vector<std::function<void()>> listeners_, longPressListeners_;
    bool hovered_ = false, pressed_ = false;
    int holds_ = 0;  // pointers whose press ran onPress and that are still down
};

// An on-screen stick. A press inside its rect takes that pointer (mouse or any touch); while
// it is held, the handle follows it from the rect's centre, up to handleRange reference units
// away. Releasing, or the joystick going inactive, returns everything to 0.
class Joystick : public Component {
    RAGTAG_COMPONENT(Joystick)
public:
    float handleRange = 100;  // reference units
    float deadZone = 0;       // fraction of handleRange below which the outputs stay 0

    float horizontal() const { return value_.x; }  // -1..1
    float vertical() const { return value_.y; }    // -1..1
    Vec2 handleOffset() const { return handle_; }  // from the centre, reference units
    bool isDragging() const { return dragging_; }

    void OnDisable() override { Release(); }

private:
    friend class UISystem;
    void Press(Vec2 referencePoint);
    void Drag(Vec2 referencePoint);
    void Release();

    bool dragging_ = false;
    Vec2 value_, handle_;
};

// Lets a drag move what is under it instead of pressing it: once a pointer that went down on
// this entity or below it has moved `threshold` reference units, the press it began is
// cancelled (no click, no long press) and dragged() follows that pointer until it is lifted.
// The owner reads it and moves its content.
class DragScroll : public Component {
    RAGTAG_COMPONENT(DragScroll)
public:
    float threshold = 30;  // reference units

    bool isDragging() const { return dragging_; }
    Vec2 dragged() const { return dragged_; }  // from where the press began, reference units

private:
    friend class UISystem;
    bool dragging_ = false;
    Vec2 dragged_;
};

// A line the player types. A press on it gives it the keyboard (the platform's text input
// on, so that a phone shows its keyboard); typed text goes in at its end, Backspace takes the
// last character, and Return, Escape, a press anywhere else or the field going inactive
// finish it. It shows itself in its entity's Label, with a caret while it has the keyboard.
// The field takes any printable text up to maxChars characters: what a text means is for its
// owner to judge, through the listeners.
class TextField : public Component {
    RAGTAG_COMPONENT(TextField)
public:
    int maxChars = 32;  // characters (UTF-8 code points); more typed are not taken

    const std::string& text() const { return text_; }
    // As code sets it (no listener runs); cut to maxChars.
    void SetText(std::string text);
    bool focused() const { return focused_; }
    void Focus();   // takes the keyboard (no listener runs)
    void Finish();  // gives it back, then runs the finish listeners; nothing when not focused

    // Not part of content and not copied: after each change by typing, and after Finish.
    void AddChangeListener(std::function<void()> fn) { changed_.push_back(std::move(fn)); }
    void AddFinishListener(std::function<void()> fn) { finished_.push_back(std::move(fn)); }

    // Typing, as the UISystem applies this frame's input: `typed` (UTF-8) goes in first, then
    // `backspaces` characters come off the end. True when the text changed (listeners ran).
    bool Type(const std::string& typed, int backspaces);

    void OnEnable() override { Show(); }
    void OnDisable() override { Finish(); }

private:
    void Show();  // into the entity's Label

    std::string text_;
    bool focused_ = false;
    std::vector<std::function<void()>> changed_, finished_;
};

// Sets the text of the label a reference names; nothing when it is gone.
inline void SetText(const Ref<Label>& label, std::string text) {
    if (label) label->text = std::move(text);
}

}  // namespace engine
