/*
 * Turns queued raw events into input state that holds steady for a frame, and answers queries
 * about it. The static feeding calls pass events to the current world's InputSystem, where Queue
 * filters them and OnInput later applies them in order until Apply refuses one. A refused event
 * and those behind it stay queued for the next frame, so Apply must decide to refuse before it
 * alters anything. Edges such as "went down" are not stored: they come from comparing the current
 * state with a snapshot, taken either at the last shown frame or at the last simulated one. The
 * screen size and density are process-wide values that do not depend on a world.
 */
#include "engine/input/Input.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

namespace engine {

namespace {

// Runs first among the input-phase systems: the UI reads what this applied.
constexpr int kInputSystemOrder = 100;

// Constructing the global object registers the factory during static initialization, so no
// explicit call is needed here.
struct Registration {
    Registration() {
        RegisterFrameSystem(kInputSystemOrder, [] { return std::make_unique<InputSystem>(); });
    }
} g_registration;

struct KeyNameEntry {
    const char* name;
    Key key;
};

// The first name of each key is the one KeyName gives.
// clang-format off
const KeyNameEntry kKeyNames[] = {
    {"Space", Key::Space}, {"Escape", Key::Escape}, {"Esc", Key::Escape},
    {"Return", Key::Return}, {"Enter", Key::Return}, {"Backspace", Key::Backspace},
    {"Tab", Key::Tab}, {"Left", Key::Left}, {"LeftArrow", Key::Left},
    {"Right", Key::Right}, {"RightArrow", Key::Right}, {"Up", Key::Up},
    {"UpArrow", Key::Up}, {"Down", Key::Down}, {"DownArrow", Key::Down},
    {"A", Key::A}, {"B", Key::B}, {"C", Key::C}, {"D", Key::D}, {"E", Key::E},
    {"F", Key::F}, {"G", Key::G}, {"H", Key::H}, {"I", Key::I}, {"J", Key::J},
    {"K", Key::K}, {"L", Key::L}, {"M", Key::M}, {"N", Key::N}, {"O", Key::O},
    {"P", Key::P}, {"Q", Key::Q}, {"R", Key::R}, {"S", Key::S}, {"T", Key::T},
    {"U", Key::U}, {"V", Key::V}, {"W", Key::W}, {"X", Key::X}, {"Y", Key::Y},
    {"Z", Key::Z},
    {"0", Key::Digit0}, {"1", Key::Digit1}, {"2", Key::Digit2}, {"3", Key::Digit3},
    {"4", Key::Digit4}, {"5", Key::Digit5}, {"6", Key::Digit6}, {"7", Key::Digit7},
    {"8", Key::Digit8}, {"9", Key::Digit9},
    {"Digit0", Key::Digit0}, {"Digit1", Key::Digit1}, {"Digit2", Key::Digit2},
    {"Digit3", Key::Digit3}, {"Digit4", Key::Digit4}, {"Digit5", Key::Digit5},
    {"Digit6", Key::Digit6}, {"Digit7", Key::Digit7}, {"Digit8", Key::Digit8},
    {"Digit9", Key::Digit9},
    {"F1", Key::F1}, {"F2", Key::F2}, {"F3", Key::F3}, {"F4", Key::F4}, {"F5", Key::F5},
    {"F6", Key::F6}, {"F7", Key::F7}, {"F8", Key::F8}, {"F9", Key::F9}, {"F10", Key::F10},
    {"F11", Key::F11}, {"F12", Key::F12},
    {"LeftShift", Key::LeftShift}, {"RightShift", Key::RightShift},
    {"LeftControl", Key::LeftControl}, {"RightControl", Key::RightControl},
    {"LeftAlt", Key::LeftAlt}, {"RightAlt", Key::RightAlt}, {"Delete", Key::Delete},
};
// clang-format on

bool SameName(std::string_view a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    // Both names must end together; otherwise "Esc" would match "Escape" as a mere prefix.
    return i == a.size() && b[i] == '\0';
}

// The well-formed UTF-8 of `s` without control characters: a control byte would be an edit
// in disguise, and a broken sequence is nothing a field (or a recorded session) could keep.
std::string PrintableUtf8(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the sequence length. A stray continuation byte or an
        // impossible lead gives 0, which marks the sequence as broken.
        std::size_t n = c < 0x80           ? 1
                        : (c >> 5) == 0x6  ? 2
                        : (c >> 4) == 0xE  ? 3
                        : (c >> 3) == 0x1E ? 4
                                           : 0;
        // The length check comes before the loop below, so a sequence cut off at the end of the
        // string is never read past it.
        bool ok = n > 0 && i + n <= s.size();
        std::uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        // Each continuation byte adds six bits. For E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
        for (std::size_t k = 1; ok && k < n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            ok = (d & 0xC0) == 0x80;
            cp = cp << 6 | (d & 0x3F);
        }
        // Overlong forms, surrogates and values past Unicode's end are refused as well.
        static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        // kLeast holds the smallest value that needs n bytes: C0 80 decodes to 0, below 0x80, and
        // is refused as overlong.
        ok = ok && cp >= kLeast[n] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        // Only one byte is skipped, so decoding picks up again at the next possible lead: in E2 41
        // the E2 is dropped and the "A" survives.
        if (!ok) {
            ++i;
            continue;
        }
        // Drops the controls below 0x20 (tab and newline among them), DEL, and the range 0x80 to
        // 0x9F. These are well-formed, so the whole sequence is stepped over.
        if (cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0)) out.append(s, i, n);
        i += n;
    }
    return out;
}

// Keys a text field acts on: their order against typed text matters.
bool EditsText(Key k) {
    // The Text case in InputSystem::Apply lists the same three keys; the two must agree, or order
    // would be kept in one direction only.
    return k == Key::Backspace || k == Key::Return || k == Key::Escape;
}

// Must pass before a key is used as an index into the key arrays, since callers can cast any
// integer to Key.
bool ValidKey(Key k) {
    int i = static_cast<int>(k);
    return i >= 0 && i < kKeyCount;
}

bool Finite(Vec2 p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

int g_screenWidth = 1920, g_screenHeight = 1080;
float g_screenDpi = 96;

// Null when there is no current world; the facade functions then fall back to neutral values and
// Push drops the event.
InputSystem* System() {
    return World::HasCurrent() ? World::Current().system<InputSystem>() : nullptr;
}

void Push(const InputSystem::Event& e) {
    if (InputSystem* s = System()) s->Queue(e);
}

}  // namespace

// `out` may be null when the caller only wants to know whether the name exists.
bool KeyFromName(std::string_view name, Key* out) {
    for (const KeyNameEntry& e : kKeyNames)
        if (SameName(name, e.name)) {
            if (out) *out = e.key;
            return true;
        }
    return false;
}

const char* KeyName(Key k) {
    for (const KeyNameEntry& e : kKeyNames)
        if (e.key == k) return e.name;
    return "?";
}

// ---- screen --------------------------------------------------------------------------------

int Screen::width() {
    return g_screenWidth;
}
int Screen::height() {
    return g_screenHeight;
}
float Screen::dpi() {
    return g_screenDpi;
}
void Screen::SetDpi(float d) {
    // NaN fails both comparisons, so it is ignored like any value out of range.
    if (d >= 1 && d <= 2000) g_screenDpi = d;
}
void Screen::SetSize(int w, int h) {
    if (w < 1 || h < 1) return;
    g_screenWidth = w;
    g_screenHeight = h;
}

// ---- the system ----------------------------------------------------------------------------

void InputSystem::Queue(const Event& e) {
    // A wheel event is judged by its delta, the others by their position. One NaN position stored
    // in mouse_ would also spoil the delta of the move after it.
    if (e.type == Event::Type::Wheel ? !std::isfinite(e.delta) : !Finite(e.position)) return;
    if (e.type == Event::Type::Text) {
        Event t = e;
        // Filtering happens before queueing, so the observer hears the cleaned text; an event left
        // with no text is not queued.
        t.text = PrintableUtf8(e.text);
        if (!t.text.empty()) queue_.push_back(std::move(t));
        return;
    }
    queue_.push_back(e);
}

bool InputSystem::Changed(Control c, int code) const {
    return std::find(changed_.begin(), changed_.end(), std::make_pair(c, code)) != changed_.end();
}

// Also finds a touch that ended this frame, as it is still listed. The pointer is good only until
// touches_ next grows or shrinks.
Touch* InputSystem::FindTouch(int id) {
    for (Touch& t : touches_)
        if (t.id == id) return &t;
    return nullptr;
}

bool InputSystem::primaryHeld() const {
    if (mouseButtons_[0]) return true;
    if (!hasPrimaryTouch_) return false;
    for (const Touch& t : touches_)
        if (t.id == primaryTouch_) return !t.ended;
    return false;
}

void InputSystem::OnInput() {
    // The snapshots must be taken before events are applied, or the edges of this frame would
    // compare the new state with itself.
    std::copy(std::begin(keys_), std::end(keys_), std::begin(keysPrev_));
    std::copy(std::begin(mouseButtons_), std::end(mouseButtons_), std::begin(mousePrev_));
    primaryPrev_ = primaryNow_;
    wheel_ = 0;
    mouseDelta_ = {};
    withheld_ = false;
    keyboardTaken_ = false;
    typed_.clear();
    // Touches lifted last frame leave the list here, which also frees their ids for a new touch.
    std::erase_if(touches_, [](const Touch& t) { return t.ended; });
    for (Touch& t : touches_) t.began = false;
    changed_.clear();

    std::size_t applied = 0;
    // Stops at the first refused event to keep the order. With A down, A up, B down queued, this
    // frame applies A down, and the next applies A up and B down.
    while (applied < queue_.size() && Apply(queue_[applied])) {
        if (observer_) observer_(queue_[applied]);
        ++applied;
    }
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(applied));

    // Computed once after the whole batch, so the mouse button and the primary touch read as one
    // merged button.
    primaryNow_ = primaryHeld();
    // These sums grow over shown frames until a simulated frame clears them, so movement made
    // while the simulation stands still is not lost.
    wheelSeen_ += wheel_;
    mouseDeltaSeen_ = mouseDeltaSeen_ + mouseDelta_;
}

// Moves the simulation's baseline up to the present state. When one shown frame runs several
// simulated ones, the second finds no difference and so no repeated edge.
void InputSystem::OnSimulatedFrame() {
    std::copy(std::begin(keys_), std::end(keys_), std::begin(keysSeen_));
    std::copy(std::begin(mouseButtons_), std::end(mouseButtons_), std::begin(mouseSeen_));
    primarySeen_ = primaryNow_;
    wheelSeen_ = 0;
    mouseDeltaSeen_ = {};
}

// Checked at the time of reading: the same query can use a different baseline depending on whether
// simulation code makes it.
bool InputSystem::Simulating() {
    return World::HasCurrent() && World::Current().time().inSimulation;
}

// Returns true also for events that have no effect, so that they leave the queue; false leaves the
// event at its head to be tried again next frame.
bool InputSystem::Apply(const Event& e) {
    switch (e.type) {
        case Event::Type::Move:
            for (int b = 0; b < kMouseButtons; ++b)
                if (Changed(Control::Mouse, b)) return false;
            // The first mouse event has no earlier position to measure from, so it adds no
            // movement.
            if (mousePresent_) mouseDelta_ = mouseDelta_ + (e.position - mouse_);
            mousePresent_ = true;
            mouse_ = pointer_ = e.position;
            return true;

        case Event::Type::Button: {
            if (e.code < 0 || e.code >= kMouseButtons) return true;  // buttons we do not track
            mousePresent_ = true;
            // A repeat of the current state is consumed without a mark, so repeated presses do not
            // hold up the queue.
            if (mouseButtons_[e.code] == e.down) return true;
            if (Changed(Control::Mouse, e.code)) return false;
            mouseButtons_[e.code] = e.down;
            Mark(Control::Mouse, e.code);
            if (e.code == 0) pointer_ = mouse_;  // the mouse is the primary pointer again
            return true;
        }

        case Event::Type::Key: {
            Key k = static_cast<Key>(e.code);
            // The validity test comes first because it guards the array index after it.
            if (!ValidKey(k) || keys_[e.code] == e.down) return true;
            if (Changed(Control::Key, e.code)) return false;
            // Text already typed this frame must reach the field before this key acts: for "ab"
            // then Backspace, the key waits a frame.
            if (EditsText(k) && !typed_.empty()) return false;
            keys_[e.code] = e.down;
            Mark(Control::Key, e.code);
            return true;
        }

        case Event::Type::Wheel:
            wheel_ += e.delta;
            return true;
        case Event::Type::Text:
            // Letters are not listed, so a key press and the text it produces can share a frame.
            for (Key k : {Key::Backspace, Key::Return, Key::Escape})
                if (Changed(Control::Key, static_cast<int>(k))) return false;
            typed_ += e.text;
            return true;

        case Event::Type::Touch: {
            Touch* t = FindTouch(e.code);
            // A "down" for a touch already held is a move. Moves leave no mark, so several can
            // apply in one frame and the last position wins.
            if (t && !t->ended) {
                bool primary = hasPrimaryTouch_ && primaryTouch_ == e.code;
                if (Changed(Control::Touch, e.code)) return false;
                if (e.down) {  // a move
                    t->position = e.position;
                } else {
                    // The primary touch shares the change slot of mouse button 0, so a lift waits
                    // if that button already changed this frame. The test precedes the writes
                    // because a refused event is applied again.
                    if (primary && Changed(Control::Mouse, 0)) return false;
                    t->position = e.position;
                    t->ended = true;
                    Mark(Control::Touch, e.code);
                    if (primary) {
                        // Makes a new primary press wait a frame. If touch 1 lifted and touch 2
                        // landed in the same frame, the primary would read as held throughout and
                        // both edges would vanish.
                        Mark(Control::Mouse, 0);
                        // Other touches still held are not promoted; the next touch to go down
                        // becomes primary.
                        hasPrimaryTouch_ = false;
                    }
                }
                if (primary) pointer_ = e.position;
                return true;
            }
            if (!e.down) return true;  // a lift of a touch we never saw go down
            // An id that ended this frame is still listed, so its new press waits until OnInput
            // has removed the old entry.
            if (t || Changed(Control::Touch, e.code)) return false;  // lifted this frame
            bool primary = !hasPrimaryTouch_;
            if (primary && Changed(Control::Mouse, 0)) return false;
            touches_.push_back(Touch{e.code, e.position, true, false});
            Mark(Control::Touch, e.code);
            if (primary) {
                hasPrimaryTouch_ = true;
                primaryTouch_ = e.code;
                pointer_ = e.position;
                Mark(Control::Mouse, 0);
            }
            return true;
        }
    }
    return true;
}

const std::vector<Touch>& InputSystem::touches() const {
    // A static empty list lets the function return a reference that stays valid while input is
    // withheld.
    static const std::vector<Touch> none;
    return withheld_ ? none : touches_;
}
bool InputSystem::button(int b) const {
    if (withheld_) return false;
    if (b == 0) return primaryNow_;
    return b > 0 && b < kMouseButtons && mouseButtons_[b];
}
bool InputSystem::buttonDown(int b) const {
    if (withheld_) return false;
    // Works on the merged state: pressing the mouse while the primary touch is held gives no
    // second down edge.
    if (b == 0) return primaryNow_ && !primaryBefore();
    return b > 0 && b < kMouseButtons && mouseButtons_[b] && !mouseBefore()[b];
}
bool InputSystem::buttonUp(int b) const {
    if (withheld_) return false;
    if (b == 0) return !primaryNow_ && primaryBefore();
    return b > 0 && b < kMouseButtons && !mouseButtons_[b] && mouseBefore()[b];
}
bool InputSystem::mouseHeld(int b) const {
    if (withheld_) return false;
    return b >= 0 && b < kMouseButtons && mouseButtons_[b];
}
bool InputSystem::mouseDown(int b) const {
    if (withheld_) return false;
    // Here button 0 is the physical mouse button alone, unlike in buttonDown, where a touch counts
    // too.
    return b >= 0 && b < kMouseButtons && mouseButtons_[b] && !mouseBefore()[b];
}
bool InputSystem::mouseUp(int b) const {
    if (withheld_) return false;
    return b >= 0 && b < kMouseButtons && !mouseButtons_[b] && mouseBefore()[b];
}
bool InputSystem::key(Key k) const {
    if (withheld_ || keyboardTaken_) return false;
    return ValidKey(k) && keys_[static_cast<int>(k)];
}
bool InputSystem::keyDown(Key k) const {
    if (withheld_ || keyboardTaken_) return false;
    int i = static_cast<int>(k);
    // ValidKey is tested first, so the index is not used for a value outside the enum.
    return ValidKey(k) && keys_[i] && !keysBefore()[i];
}
bool InputSystem::keyUp(Key k) const {
    if (withheld_ || keyboardTaken_) return false;
    int i = static_cast<int>(k);
    return ValidKey(k) && !keys_[i] && keysBefore()[i];
}

// ---- the facade ----------------------------------------------------------------------------

Vec2 Input::pointerPosition() {
    InputSystem* s = System();
    return s ? s->pointerPosition() : Vec2{};
}
bool Input::GetPointerDown() {
    return GetMouseButtonDown(0);
}
bool Input::GetPointer() {
    return GetMouseButton(0);
}
bool Input::GetPointerUp() {
    return GetMouseButtonUp(0);
}
bool Input::GetMouseButton(int b) {
    InputSystem* s = System();
    return s && s->button(b);
}
bool Input::GetMouseButtonDown(int b) {
    InputSystem* s = System();
    return s && s->buttonDown(b);
}
bool Input::GetMouseButtonUp(int b) {
    InputSystem* s = System();
    return s && s->buttonUp(b);
}
bool Input::GetKeyDown(Key k) {
    InputSystem* s = System();
    return s && s->keyDown(k);
}
bool Input::GetKey(Key k) {
    InputSystem* s = System();
    return s && s->key(k);
}
bool Input::GetKeyUp(Key k) {
    InputSystem* s = System();
    return s && s->keyUp(k);
}

// Axis names match exactly, case included, unlike key names. It reads through GetKey, so it gives
// 0 while a text field has the keyboard.
float Input::GetAxisRaw(std::string_view axis) {
    Key negA, negB, posA, posB;
    if (axis == "Horizontal") {
        negA = Key::A, negB = Key::Left, posA = Key::D, posB = Key::Right;
    } else if (axis == "Vertical") {
        negA = Key::S, negB = Key::Down, posA = Key::W, posB = Key::Up;
    } else {
        return 0;
    }
    float v = 0;
    // The two keys of a side count once: A and Left together give -1, not -2.
    if (GetKey(negA) || GetKey(negB)) v -= 1;
    if (GetKey(posA) || GetKey(posB)) v += 1;
    return v;
}

float Input::mouseScrollDelta() {
    InputSystem* s = System();
    return s ? s->wheel() : 0;
}
Vec2 Input::mouseDelta() {
    InputSystem* s = System();
    return s ? s->mouseDelta() : Vec2{};
}
// Includes touches that ended this frame, so a lift can still be seen through GetTouch.
int Input::touchCount() {
    InputSystem* s = System();
    return s ? static_cast<int>(s->touches().size()) : 0;
}
Touch Input::GetTouch(int i) {
    InputSystem* s = System();
    // The list is empty while input is withheld, so each index then gives the default touch.
    if (!s || i < 0 || static_cast<std::size_t>(i) >= s->touches().size()) return Touch{};
    return s->touches()[static_cast<std::size_t>(i)];
}

void Input::QueuePointerMove(Vec2 screenPos) {
    // The braces fill Event by position (type, code, down, position, delta, text); reordering its
    // fields means changing these calls.
    Push({InputSystem::Event::Type::Move, 0, false, screenPos, 0, {}});
}
void Input::QueuePointerButton(int button, bool down) {
    Push({InputSystem::Event::Type::Button, button, down, {}, 0, {}});
}
void Input::QueueKey(Key k, bool down) {
    // The cast is unchecked here; Apply discards values outside the enum.
    Push({InputSystem::Event::Type::Key, static_cast<int>(k), down, {}, 0, {}});
}
void Input::QueueWheel(float delta) {
    Push({InputSystem::Event::Type::Wheel, 0, false, {}, delta, {}});
}
void Input::QueueTouch(int id, Vec2 pos, bool down) {
    Push({InputSystem::Event::Type::Touch, id, down, pos, 0, {}});
}
void Input::QueueText(std::string_view utf8) {
    InputSystem::Event e;
    e.type = InputSystem::Event::Type::Text;
    // Copies the text, because the event outlives this call and the caller's view may not.
    e.text = std::string(utf8);
    Push(e);
}
bool Input::textInputWanted() {
    InputSystem* s = System();
    return s && s->textInput();
}

}  // namespace engine
