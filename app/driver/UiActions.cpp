/*
 * Turns script actions into queued input events or direct calls on UI components, and hands
 * picture requests to callbacks installed at run time. Pointer and key functions just queue events
 * on engine::Input, so their effect waits for a later frame, while ClickButton calls the button at
 * once. The lookups return false and leave their output unwritten when the component or camera
 * they need is absent.
 */
#include "app/driver/UiActions.h"

#include "engine/input/Input.h"
#include "engine/render/Camera.h"
#include "engine/ui/Layout.h"
#include "engine/ui/UI.h"
#include "engine/ui/Widgets.h"

namespace driver {

using engine::Entity;

engine::Vec2 ReferenceToScreen(engine::Vec2 r) {
    return engine::Canvas::ReferenceToScreen(r);
}
engine::Vec2 ScreenToReference(engine::Vec2 s) {
    return engine::Canvas::ScreenToReference(s);
}

// The move is queued ahead of the button, so the press lands on this point and not where the
// pointer was last.
void PressAt(engine::Vec2 screen) {
    engine::Input::QueuePointerMove(screen);
    engine::Input::QueuePointerButton(0, true);
}

void Release() {
    engine::Input::QueuePointerButton(0, false);
}

bool QueueKeyByName(const std::string& name) {
    engine::Key k;
    if (!engine::KeyFromName(name, &k)) return false;
    // Down in the next frame, up in the one after, like a real key press.
    engine::Input::QueueKey(k, true);
    engine::Input::QueueKey(k, false);
    return true;
}

bool WorldToScreen(engine::Vec3 world, engine::Vec2* screen) {
    engine::Camera* cam = engine::Camera::main();
    if (!cam) return false;
    engine::Vec3 p = cam->WorldToScreenPoint(world);
    // Zero depth is refused too, and *screen then keeps its old value.
    if (p.z <= 0) return false;  // behind the camera
    *screen = {p.x, p.y};
    return true;
}

bool LabelText(const Entity& e, std::string* text) {
    auto* label = e.GetComponent<engine::Label>();
    if (!label) return false;
    *text = label->text;
    return true;
}

bool AlphaOf(const Entity& e, float* alpha) {
    engine::Fadeable* f = e.GetComponent<engine::CanvasGroup>();
    if (!f) f = e.GetComponent<engine::Image>();
    if (!f) f = e.GetComponent<engine::Label>();
    if (!f) return false;
    *alpha = f->alpha();
    return true;
}

// The first failed check gives the reason, and the null check must stay first because later ones
// use b. Once all pass, the result is Click's own and *why is not written.
bool ClickButton(Entity& e, std::string* why) {
    auto* b = e.GetComponent<engine::Button>();
    if (!b)
        *why = "it has no Button";
    else if (!e.activeInHierarchy())
        *why = "it is not active";
    else if (!b->enabled())
        *why = "its Button is disabled";
    else if (!b->interactable)
        *why = "it is not interactable";
    else if (!engine::UI::ReceivesPointer(e))
        *why = "it does not receive the pointer";
    else
        return b->Click();
    return false;
}

namespace {
// Built on first use, so a setter may run at any time, even during static initialization; empty
// until then, which HasScreen reports as false.
ScreenshotTaker& Taker() {
    static ScreenshotTaker taker;
    return taker;
}
}  // namespace

void SetScreenshotTaker(ScreenshotTaker taker) {
    Taker() = std::move(taker);
}
bool HasScreen() {
    return static_cast<bool>(Taker());
}

namespace {
PictureWriter& Writer() {
    static PictureWriter writer;
    return writer;
}
}  // namespace

void SetPictureWriter(PictureWriter writer) {
    Writer() = std::move(writer);
}

bool WritePictures(const std::string& folder, std::string* why) {
    if (!Writer()) {
        *why = "no window";
        return false;
    }
    return Writer()(folder, why);
}

bool Screenshot(const std::string& file, std::string* why) {
    if (!Taker()) {
        *why = "no window";
        return false;
    }
    return Taker()(file, why);
}

}  // namespace driver
