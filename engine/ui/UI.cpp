#include "engine/ui/UI.h"

#include <algorithm>
#include <memory>

#include "engine/core/Entity.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"

namespace engine {

namespace {

// After the InputSystem (100) in the input phase: presses read this frame's input.
constexpr int kUISystemOrder = 110;

struct Registration {
    Registration() {
        RegisterFrameSystem(kUISystemOrder, [] { return std::make_unique<UISystem>(); });
    }
} g_registration;

template <class T>
T* Enabled(const Entity& e) {
    for (auto& c : e.components())
        if (auto* t = dynamic_cast<T*>(c.get()); t && t->enabled() && !t->isDestroyed()) return t;
    return nullptr;
}

bool HasReceiver(const Entity& e) {
    for (auto& c : e.components()) {
        if (c->isDestroyed() || !c->enabled()) continue;
        Component* x = c.get();
        if (auto* i = dynamic_cast<Image*>(x)) {
            if (i->receivesPointer) return true;
        } else if (auto* l = dynamic_cast<Label*>(x)) {
            if (l->receivesPointer) return true;
        } else if (dynamic_cast<Button*>(x) || dynamic_cast<Joystick*>(x) ||
                   dynamic_cast<TextField*>(x)) {
            return true;
        }
    }
    return false;
}

// Folds the entity's own groups into the running alpha; true when they shield the subtree.
bool GroupsBlock(const Entity& e, float* alpha) {
    for (auto& c : e.components())
        if (auto* g = dynamic_cast<CanvasGroup*>(c.get()); g && g->enabled() && !g->isDestroyed()) {
            if (!g->blocksPointer) return true;
            *alpha *= g->alpha();
        }
    return *alpha <= 0;
}

bool Canvases(std::vector<Canvas*>* out) {
    if (!World::HasCurrent()) return false;
    *out = Canvas::InDrawingOrder(World::Current());
    return true;
}

// Depth first in drawing order, so the last hit is the topmost.
void Walk(const Entity& e, const detail::Placement& here, float alpha, Vec2 p, const Entity** hit) {
    if (!e.activeInHierarchy() || e.isDestroyed()) return;
    // A subtree scaled to nothing has no area anywhere: a hidden panel takes no press, not
    // even at the one point its rects collapse to.
    if (here.scale.x == 0 || here.scale.y == 0) return;
    if (GroupsBlock(e, &alpha)) return;
    if (here.rect.contains(p) && HasReceiver(e) &&
        (e.GetComponent<UIRect>() || e.GetComponent<Canvas>()))
        *hit = &e;
    for (auto& ch : e.children()) {
        if (ch->GetComponent<Canvas>()) continue;  // a canvas of its own, walked as a root
        const UIRect* r = ch->GetComponent<UIRect>();
        Walk(*ch, r ? detail::PlaceChild(here, *r) : here, alpha, p, hit);
    }
}

Entity* RaycastCanvas(const Canvas& canvas, Vec2 p) {
    // Groups above a nested canvas shield it as well.
    float alpha = 1;
    for (const Entity* a = canvas.entity().parent(); a; a = a->parent())
        if (GroupsBlock(*a, &alpha)) return nullptr;
    const Entity* hit = nullptr;
    Walk(canvas.entity(), detail::CanvasPlacement(), alpha, p, &hit);
    return const_cast<Entity*>(hit);
}

// Presses bubble up to the nearest button, joystick or text field, but never out of the
// canvas.
Entity* HandlerOf(Entity* hit) {
    for (Entity* e = hit; e; e = e->parent()) {
        if (Enabled<Button>(*e) || Enabled<Joystick>(*e) || Enabled<TextField>(*e)) return e;
        if (e->GetComponent<Canvas>()) break;
    }
    return nullptr;
}

DragScroll* ScrollOf(Entity* hit) {
    for (Entity* e = hit; e; e = e->parent()) {
        if (DragScroll* d = Enabled<DragScroll>(*e)) return d;
        if (e->GetComponent<Canvas>()) break;
    }
    return nullptr;
}

InputSystem* InputOf() {
    return World::HasCurrent() ? World::Current().system<InputSystem>() : nullptr;
}

}  // namespace

namespace UI {

bool ReceivesPointer(const Entity& e) {
    if (!e.activeInHierarchy() || e.isDestroyed() || !HasReceiver(e)) return false;
    if (!e.GetComponent<UIRect>() && !e.GetComponent<Canvas>()) return false;
    float alpha = 1;
    for (const Entity* a = &e; a; a = a->parent())
        if (GroupsBlock(*a, &alpha)) return false;
    return true;
}

Entity* Raycast(Vec2 referencePoint) {
    std::vector<Canvas*> canvases;
    if (!Canvases(&canvases)) return nullptr;
    for (auto it = canvases.rbegin(); it != canvases.rend(); ++it)
        if (Entity* hit = RaycastCanvas(**it, referencePoint)) return hit;
    return nullptr;
}

bool IsPointerOverUI() {
    InputSystem* in = InputOf();
    if (!in || (!in->mousePresent() && in->touches().empty())) return false;  // no pointer at all
    return Raycast(Canvas::ScreenToReference(in->pointerPosition())) != nullptr;
}

bool IsPointerOverUI(int touchId) {
    InputSystem* in = InputOf();
    if (!in) return false;
    for (const Touch& t : in->touches())
        if (t.id == touchId) return Raycast(Canvas::ScreenToReference(t.position)) != nullptr;
    return false;
}

}  // namespace UI

// ---- the system ----------------------------------------------------------------------------

void UISystem::OnInput() {
    InputSystem* in = InputOf();
    if (!in) return;

    struct Sample {
        PointerKey key;
        Vec2 screen;
        bool down, held, up;
    };
    std::vector<Sample> samples;
    for (const Touch& t : in->touches())
        samples.push_back({{true, t.id}, t.position, t.began, !t.ended, t.ended});
    if (in->mousePresent())
        samples.push_back(
            {{false, 0}, in->mousePosition(), in->mouseDown(0), in->mouseHeld(0), in->mouseUp(0)});

    for (auto& b : lookSet_)
        if (Button* x = b.get()) x->hovered_ = x->pressed_ = false;
    lookSet_.clear();

    // The field with the keyboard takes this frame's typing first; Return or Escape finish it.
    // The keys stay its own for the whole frame, also the one that finished it.
    TextField* typing = typing_.get();
    if (typing && (!typing->focused() || !typing->isActiveAndEnabled())) typing = nullptr;
    if (typing) {
        typing->Type(in->typed(), in->keyDown(Key::Backspace) ? 1 : 0);
        if (in->keyDown(Key::Return) || in->keyDown(Key::Escape)) typing->Finish();
        in->TakeKeyboard();
    }

    for (const Sample& s : samples) {
        Vec2 p = Canvas::ScreenToReference(s.screen);
        Entity* handler = HandlerOf(UI::Raycast(p));
        Button* button = handler ? Enabled<Button>(*handler) : nullptr;
        auto found = std::find_if(pressed_.begin(), pressed_.end(),
                                  [&](const Pressed& x) { return x.key == s.key; });

        if (s.down) {
            // A press gives the keyboard to the field under it, and takes it from any other.
            TextField* field = handler ? Enabled<TextField>(*handler) : nullptr;
            if (TextField* had = typing_.get(); had && had != field) had->Finish();
            typing_ = field;
            if (field) field->Focus();
            if (found != pressed_.end()) {  // a press whose release we never saw
                if (Joystick* j = found->joystick.get()) j->Release();
                if (Button* held = found->held.get()) held->Release();
                pressed_.erase(found);
            }
            Pressed press;
            press.key = s.key;
            press.handler = handler;
            press.scroll = ScrollOf(UI::Raycast(p));
            press.start = p;
            press.since = Time::unscaledTime();
            if (Joystick* j = handler ? Enabled<Joystick>(*handler) : nullptr;
                j && !j->isDragging()) {
                press.joystick = j;
                j->Press(p);
            }
            if (button && button->Press()) press.held = button;
            pressed_.push_back(press);
            found = pressed_.end() - 1;
        } else if (found != pressed_.end() && s.held) {
            if (Joystick* j = found->joystick.get()) j->Drag(p);
        }

        if (found != pressed_.end() && !found->joystick) {
            DragScroll* scroll = found->scroll.get();
            if (scroll && !found->dragging && !found->longPressed &&
                (p - found->start).magnitude() >= scroll->threshold) {
                // A drag, not a press: whatever the press began lets go without a click.
                found->dragging = true;
                if (Button* held = found->held.get()) held->Release();
                found->held = nullptr;
                found->handler = nullptr;
            }
            if (scroll && found->dragging) {
                scroll->dragging_ = !s.up;
                scroll->dragged_ = p - found->start;
            }
            // Held on the same button long enough: its long press instead of the click.
            Button* owner = found->handler ? Enabled<Button>(*found->handler) : nullptr;
            if (owner && owner == button && !found->longPressed && !found->dragging && !s.up &&
                owner->hasLongPress() &&
                Time::unscaledTime() - found->since >= owner->longPressSeconds) {
                found->longPressed = true;
                owner->LongPress();
            }
        }

        bool pressedHere = false;
        if (found != pressed_.end()) {
            bool same = handler && found->handler.get() == handler;
            if (s.up) {
                if (Joystick* j = found->joystick.get()) j->Release();
                if (Button* held = found->held.get()) held->Release();
                const bool click = same && button && !found->longPressed && !found->dragging;
                pressed_.erase(found);
                if (click) button->Click();
            } else {
                pressedHere = same;
            }
        }

        // A lifted finger hovers nothing; the mouse still does.
        if (button && !(s.key.touch && s.up)) {
            button->hovered_ = true;
            if (pressedHere && s.held) button->pressed_ = true;
            lookSet_.emplace_back(button);
        }
    }
    // A field may have been finished by code as well.
    if (TextField* f = typing_.get(); !f || !f->focused()) typing_ = nullptr;
    in->SetTextInput(typing_.get() != nullptr);
}

}  // namespace engine
