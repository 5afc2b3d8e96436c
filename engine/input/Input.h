#pragma once
// Keyboard, mouse, wheel and touch state, fed by a queue of raw events. The platform (or the
// headless automation driver) queues events between frames; the world's input phase applies
// them, so every "went down this frame" flag holds for exactly one frame.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/World.h"

namespace engine {

// clang-format off
enum class Key {
    Space, Escape, Return, Backspace, Tab, Left, Right, Up, Down, A, D, S, W, F11,
    B, C, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, T, U, V, X, Y, Z,
    Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F12,
    LeftShift, RightShift, LeftControl, RightControl, LeftAlt, RightAlt, Delete,
};
// clang-format on
inline constexpr int kKeyCount = static_cast<int>(Key::Delete) + 1;

// Names as scripts write them, in any case: "Space", "Escape"/"Esc", "Return"/"Enter",
// "Left"/"LeftArrow", "A", "0" or "Digit0", "F11", "LeftShift", ... False for an unknown name
// (out untouched).
bool KeyFromName(std::string_view name, Key* out);
const char* KeyName(Key k);  // the first of its names; "?" for a value outside the enum

struct Touch {
    int id = -1;
    Vec2 position;                      // screen pixels, origin bottom-left
    bool began = false, ended = false;  // this frame; an ended touch is listed for that frame only
};

// The window's size in pixels (1920x1080 until the platform says otherwise).
class Screen {
public:
    static int width();
    static int height();
    static void SetSize(int w, int h);  // sizes below 1 pixel are ignored
    // Pixels per inch of the display (desktop 96 until told otherwise); the UI keeps its
    // touch targets and text to a physical minimum with it. Values outside 1..2000 are ignored.
    static float dpi();
    static void SetDpi(float dpi);
};

class Input {
public:
    // Screen pixels, origin bottom-left: where the mouse or the primary touch last was.
    static Vec2 pointerPosition();
    // The primary pointer: mouse button 0, or the primary touch: the first to go down while no
    // primary touch is held.
    static bool GetPointerDown();
    static bool GetPointer();
    static bool GetPointerUp();
    // 0 primary (mouse or primary touch), 1 secondary, 2 middle; other numbers read false.
    static bool GetMouseButton(int b);
    static bool GetMouseButtonDown(int b);
    static bool GetMouseButtonUp(int b);
    static bool GetKeyDown(Key k);
    static bool GetKey(Key k);
    static bool GetKeyUp(Key k);
    // "Horizontal": A/Left -1, D/Right +1; "Vertical": S/Down -1, W/Up +1. Opposite keys held
    // together give 0, as does an unknown axis.
    static float GetAxisRaw(std::string_view axis);
    static float mouseScrollDelta();  // this frame's wheel
    // How far the mouse moved in this frame, screen pixels (up and right positive); the touches
    // do not count, nor the jump to where the mouse is first seen.
    static Vec2 mouseDelta();
    static int touchCount();
    // In the order they went down; a default Touch (id -1) when out of range.
    static Touch GetTouch(int i);

    // Feeding (platform, driver, tests): applied at the next frame's input phase, in order.
    // Each key, button and touch changes at most once per frame: a change to something that
    // already changed this frame (a release right after its press), and everything queued
    // after it, waits for the following frame, so a fast tap is never lost. A move of a
    // pointer whose button or touch changed this frame waits too, so the press keeps its place.
    // Non-finite positions and wheel deltas are dropped. Without a world, nothing is queued.
    static void QueuePointerMove(Vec2 screenPos);
    static void QueuePointerButton(int button, bool down);
    static void QueueKey(Key k, bool down);
    static void QueueWheel(float delta);
    static void QueueTouch(int id, Vec2 pos, bool down /*false = lifted*/);
    // Typed text (UTF-8, as the platform's text input gives it); control characters are
    // dropped. Its order against Backspace, Return and Escape is kept: text after one of
    // them changed this frame, or one of them after text, waits for the next frame.
    static void QueueText(std::string_view utf8);
    // Whether a text field has the keyboard, so that the platform should deliver text (and a
    // phone show its keyboard).
    static bool textInputWanted();
};

// The world's input state (World::Current().system<InputSystem>()). Input reads and feeds the
// current world's one.
class InputSystem : public FrameSystem {
public:
    static constexpr int kMouseButtons = 3;

    void OnInput() override;
    // The game's own code reads its "this frame" edges against the state at the end of the
    // last simulated frame, so that a press made while no simulated frame ran (paused, slow
    // motion) is still heard by the next one, and heard once when a shown frame runs several.
    // The interface and FrameUpdate read them against the last shown frame.
    void OnSimulatedFrame() override;

    struct Event {
        enum class Type { Move, Button, Key, Wheel, Touch, Text } type = Type::Move;
        int code = 0;  // button, key or touch id
        bool down = false;
        Vec2 position;
        float delta = 0;
        std::string text;  // Text: what was typed
    };
    void Queue(const Event& e);
    std::size_t queuedCount() const { return queue_.size(); }
    // Hears every event in the input phase of the frame it takes effect in, in order: a
    // session recorded here replays by queueing each event before that same frame.
    using Observer = std::function<void(const Event&)>;
    void SetObserver(Observer observer) { observer_ = std::move(observer); }

    // The rest of this frame hears no input: no key, button, touch or wheel, as if nothing
    // were held (a full-screen advert has it). The state goes on being kept, and from the next
    // frame on everything reads as it stands then.
    void Withhold() { withheld_ = true; }
    bool withheld() const { return withheld_; }

    // Text typed in this frame's input phase (UTF-8), for the interface's text fields.
    const std::string& typed() const { return typed_; }
    // A text field has the keyboard: for the rest of this frame no key reads as held, so that
    // what is typed does not also steer the game. Read what the field needs first.
    void TakeKeyboard() { keyboardTaken_ = true; }
    bool keyboardTaken() const { return keyboardTaken_; }
    // Whether the platform should deliver text (kept until changed).
    void SetTextInput(bool on) { textInput_ = on; }
    bool textInput() const { return textInput_; }

    // Primary pointer (mouse button 0 merged with the primary touch).
    Vec2 pointerPosition() const { return pointer_; }
    bool button(int b) const;
    bool buttonDown(int b) const;
    bool buttonUp(int b) const;
    bool key(Key k) const;
    bool keyDown(Key k) const;
    bool keyUp(Key k) const;
    float wheel() const { return withheld_ ? 0 : Simulating() ? wheelSeen_ : wheel_; }
    const std::vector<Touch>& touches() const;
    int primaryTouchId() const { return hasPrimaryTouch_ && !withheld_ ? primaryTouch_ : -1; }

    // The mouse alone, for the UI, which treats it and each touch as separate pointers.
    bool mousePresent() const { return mousePresent_ && !withheld_; }  // any mouse event yet
    Vec2 mousePosition() const { return mouse_; }
    Vec2 mouseDelta() const {
        return withheld_ ? Vec2{} : Simulating() ? mouseDeltaSeen_ : mouseDelta_;
    }
    bool mouseHeld(int b) const;
    bool mouseDown(int b) const;
    bool mouseUp(int b) const;

private:
    enum class Control { Key, Mouse, Touch };
    bool Changed(Control c, int code) const;
    void Mark(Control c, int code) { changed_.emplace_back(c, code); }
    bool Apply(const Event& e);  // false: must wait for the next frame
    Touch* FindTouch(int id);
    bool primaryHeld() const;

    std::vector<Event> queue_;
    Observer observer_;
    std::vector<std::pair<Control, int>> changed_;  // what changed in this frame's phase

    static bool Simulating();
    const bool* keysBefore() const { return Simulating() ? keysSeen_ : keysPrev_; }
    const bool* mouseBefore() const { return Simulating() ? mouseSeen_ : mousePrev_; }
    bool primaryBefore() const { return Simulating() ? primarySeen_ : primaryPrev_; }

    bool keys_[kKeyCount] = {}, keysPrev_[kKeyCount] = {}, keysSeen_[kKeyCount] = {};
    bool mouseButtons_[kMouseButtons] = {}, mousePrev_[kMouseButtons] = {},
         mouseSeen_[kMouseButtons] = {};
    bool primaryPrev_ = false, primaryNow_ = false, primarySeen_ = false;
    float wheelSeen_ = 0;  // wheel since the last simulated frame
    Vec2 mouseDeltaSeen_;  // mouse way since the last simulated frame
    bool mousePresent_ = false;
    Vec2 mouse_, pointer_, mouseDelta_;
    float wheel_ = 0;
    std::vector<Touch> touches_;
    bool hasPrimaryTouch_ = false;
    int primaryTouch_ = -1;
    bool withheld_ = false;
    std::string typed_;
    bool keyboardTaken_ = false, textInput_ = false;
};

}  // namespace engine
