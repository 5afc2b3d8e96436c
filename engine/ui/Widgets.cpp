/*
 * Holds what the widgets do once input reaches them: text editing, button callbacks and joystick
 * deflection, together with the click bindings that content attaches to buttons. UISystem decides
 * which widget a pointer or key belongs to and calls in here; the widgets keep their own focus,
 * hold and drag state. A binding is loaded from JSON into a type, an operation, an argument and
 * perhaps a target, and finds its component when the button invokes it. Callback lists are copied
 * before they run, so a handler may change the widget's own list.
 */
#include "engine/ui/Widgets.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "engine/core/ContentLoader.h"
#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/ui/Layout.h"

namespace engine {

RAGTAG_REGISTER(Image);
RAGTAG_REGISTER(Label);
RAGTAG_REGISTER(Button);
RAGTAG_REGISTER(Joystick);

void Image::Reflect(ComponentBuilder<Image>& r) {
    r.field("color", &Image::color)
        .field("receivesPointer", &Image::receivesPointer)
        .field("sprite", &Image::sprite);
}

void Label::Reflect(ComponentBuilder<Label>& r) {
    r.field("text", &Label::text)
        .field("fontSize", &Label::fontSize)
        .field("color", &Label::color)
        .field("alignment", &Label::alignment)
        .field("padding", &Label::padding)
        .field("receivesPointer", &Label::receivesPointer);
}

void Button::Reflect(ComponentBuilder<Button>& r) {
    r.field("interactable", &Button::interactable)
        .field("onClick", &Button::onClick)
        .field("onPress", &Button::onPress)
        .field("onRelease", &Button::onRelease)
        .field("longPressSeconds", &Button::longPressSeconds);
    // Makes Click an operation that can be called by name, as the bindings do with theirs.
    r.op("Click", &Button::Click);
}

RAGTAG_REGISTER(TextField);
void TextField::Reflect(ComponentBuilder<TextField>& r) {
    // Checks content only. Code can still set maxChars lower, so the editing methods clamp it to 1
    // before casting: a negative value would become a huge unsigned limit.
    r.field("maxChars", &TextField::maxChars).check([](const TextField& f, ContentCheck& c) {
        if (f.maxChars < 1) c.Fail("maxChars", "must be at least 1");
    });
}

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx. The two bytes of é are C3, which starts a code
// point, and A9, which continues it.
bool Continues(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// UTF-8 code points in s (a stray continuation byte counts as one, so that nothing is lost).
std::size_t CodePoints(const std::string& s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!Continues(static_cast<unsigned char>(s[i])) || i == 0) ++n;
    return n;
}

// Up to `max` code points of s, never a code point cut in two.
std::string FirstCodePoints(const std::string& s, std::size_t max) {
    // Stops at the first byte of code point max + 1, so i is the length of whole code points. For
    // "aéb", four bytes, and max 2 it stops at 3 and returns "aé"; max 0 returns an empty string.
    std::size_t n = 0, i = 0;
    for (; i < s.size(); ++i) {
        if (!Continues(static_cast<unsigned char>(s[i])) || i == 0) {
            if (n == max) break;
            ++n;
        }
    }
    return s.substr(0, i);
}

// Removes the continuation bytes and then the byte that leads them: "aé" loses A9, then C3, and
// becomes "a". An empty string stays empty.
void DropLastCodePoint(std::string* s) {
    while (!s->empty() && Continues(static_cast<unsigned char>(s->back()))) s->pop_back();
    if (!s->empty()) s->pop_back();
}

}  // namespace

// Cuts text that is too long instead of refusing it. The change listeners don't run here, so one
// of them may call SetText without setting itself off again.
void TextField::SetText(std::string text) {
    text_ = FirstCodePoints(text, static_cast<std::size_t>(std::max(1, maxChars)));
    Show();
}

void TextField::Focus() {
    // An inactive field can't take the focus, so callers have to look at focused() afterwards, as
    // UISystem does at the end of its input step.
    if (focused_ || !isActiveAndEnabled()) return;
    focused_ = true;
    Show();
}

void TextField::Finish() {
    if (!focused_) return;
    // Cleared before the listeners run: one that calls Finish again returns at once, and the label
    // no longer shows the cursor when they read it.
    focused_ = false;
    Show();
    std::vector<std::function<void()>> listeners = finished_;
    for (auto& fn : listeners)
        if (fn) fn();
}

bool TextField::Type(const std::string& typed, int backspaces) {
    const std::string before = text_;
    // Taking the smaller count keeps the unsigned subtraction from wrapping when the text is
    // already over the limit, as after maxChars was lowered. A limit of 5 with 3 code points
    // leaves room for 2; with 7 it leaves 0.
    const std::size_t room =
        static_cast<std::size_t>(std::max(1, maxChars)) -
        std::min<std::size_t>(CodePoints(text_), static_cast<std::size_t>(std::max(1, maxChars)));
    text_ += FirstCodePoints(typed, room);
    // Backspaces come after the typed text, so they remove its end first. "ab" with "c" typed and
    // one backspace is "ab" again, which counts as no change: no listener runs and the result is
    // false.
    for (int i = 0; i < backspaces; ++i) DropLastCodePoint(&text_);
    if (text_ == before) return false;
    Show();
    std::vector<std::function<void()>> listeners = changed_;
    for (auto& fn : listeners)
        if (fn) fn();
    return true;
}

void TextField::Show() {
    // The cursor goes into the label alone, so text_ holds just what was entered. Without a Label
    // on the same entity nothing is shown, but editing still works.
    if (Label* l = entity().GetComponent<Label>()) l->text = focused_ ? text_ + "|" : text_;
}

RAGTAG_REGISTER(DragScroll);
void DragScroll::Reflect(ComponentBuilder<DragScroll>& r) {
    r.field("threshold", &DragScroll::threshold);
}

void Joystick::Reflect(ComponentBuilder<Joystick>& r) {
    r.field("handleRange", &Joystick::handleRange).field("deadZone", &Joystick::deadZone);
}

// ---- click bindings ------------------------------------------------------------------------

std::string ClickBinding::call() const {
    if (!type || !operation) return "none";
    return type->name + "." + operation->name;
}

// Picks the component in order: the explicit target, else the type's instance accessor, else a
// search of the current world. A target that is gone is reported, not replaced by a search. An
// incomplete binding returns false without a message.
bool ClickBinding::Invoke(const std::string& who) const {
    if (!type || !operation) return false;
    Component* c = nullptr;
    const char* why = "";
    if (hasTarget) {
        c = target.get();
        if (!c || c->isDestroyed()) why = "its target is gone";
    } else if (type->instance) {
        c = type->instance();
        why = "the instance accessor gave none";
    } else if (World::HasCurrent()) {
        c = World::Current().FindObjectOfType(*type);
        why = "there is no active one";
    }
    // One check for all three ways, since an accessor or a search may also come back empty. The
    // reason set above is used just here, so it may be filled in before the outcome is known.
    if (!c || c->isDestroyed()) {
        std::fprintf(stderr, "ragtag: %s: onClick %s not called: %s\n", who.c_str(), call().c_str(),
                     why);
        return false;
    }
    operation->call(*c, arg);
    return true;
}

namespace {

// Counts a type as deriving from itself. A null info, as from an unknown type name, gives false.
bool DerivesFrom(const ComponentInfo* info, const ComponentInfo* base) {
    for (; info; info = info->baseComponent())
        if (info == base) return true;
    return false;
}

// Describes ClickBinding to the reflection code: how to print it, load it from JSON and copy it
// into a clone.
class ClickBindingDesc final : public TypeDesc {
public:
    ClickBindingDesc() : TypeDesc(Kind::Other, "ClickBinding") {}

    std::string Format(const void* v) const override {
        auto& b = *static_cast<const ClickBinding*>(v);
        std::string out = b.call();
        if (b.operation) {
            // The argument is printed in the form its operation takes; the other members of arg
            // are not looked at.
            switch (b.operation->arg) {
                case ArgKind::None:
                    break;
                case ArgKind::Int:
                    out += " " + std::to_string(b.arg.i);
                    break;
                case ArgKind::Float:
                    out += " " + FormatFloat(b.arg.f);
                    break;
                case ArgKind::Bool:
                    out += b.arg.b ? " true" : " false";
                    break;
                case ArgKind::String:
                    out += " \"" + b.arg.s + "\"";
                    break;
            }
        }
        if (b.hasTarget) out += " on " + TypeOf<Ref<Component>>().Format(&b.target);
        return out;
    }

    void Load(void* v, const Json& j, LoadContext& ctx) const override {
        auto& b = *static_cast<ClickBinding*>(v);
        // Starts from an empty binding, so no argument or target from an earlier value survives a
        // load that leaves them out.
        b = ClickBinding{};
        if (!j.is_object())
            ctx.Fail("expected a binding like {\"call\": \"Type.Operation\", \"arg\": 1}");
        for (auto it = j.begin(); it != j.end(); ++it)
            if (it.key() != "call" && it.key() != "arg" && it.key() != "target") {
                LoadContext::PathScope scope(ctx, it.key());
                ctx.Fail("unknown key '" + it.key() + "' of a binding (call, arg, target)");
            }

        auto call = j.find("call");
        // The code below relies on Fail not returning: call is dereferenced right after this test.
        if (call == j.end()) ctx.Fail("a binding needs \"call\": \"Type.Operation\"");
        {
            LoadContext::PathScope scope(ctx, "call");
            if (!call->is_string()) ctx.Fail("expected \"Type.Operation\"");
            std::string text = call->get<std::string>();
            // Splits at the first dot and wants text on both sides, so ".Open" and "Door." are
            // refused.
            auto dot = text.find('.');
            if (dot == std::string::npos || dot == 0 || dot + 1 == text.size())
                ctx.Fail("expected \"Type.Operation\", got '" + text + "'");
            std::string typeName = text.substr(0, dot), opName = text.substr(dot + 1);
            b.type = Registry::FindComponent(typeName);
            if (!b.type) ctx.Fail("unknown component type '" + typeName + "'");
            b.operation = b.type->FindOperation(opName);
            if (!b.operation) ctx.Fail(typeName + " has no operation '" + opName + "'");
        }

        // The operation has to be known by now, because it decides whether "arg" is required,
        // forbidden, and of which kind.
        const ArgKind kind = b.operation->arg;
        auto arg = j.find("arg");
        if (arg == j.end()) {
            if (kind != ArgKind::None)
                ctx.Fail(b.call() + " takes " + ArgKindName(kind) + ": it needs \"arg\"");
        } else {
            LoadContext::PathScope scope(ctx, "arg");
            LoadArg(b, kind, *arg, ctx);
        }

        if (auto target = j.find("target"); target != j.end()) {
            LoadContext::PathScope scope(ctx, "target");
            if (!target->is_string())
                ctx.Fail("expected a path like \"Child/Other\" or \"Child:Type\"");
            std::string path = target->get<std::string>();
            // Without a colon the target is looked for as the binding's own type: for a call on
            // Door, "Gate" becomes "Gate:Door". With one, the named type must be Door or derive
            // from it, since the operation will be called on that component.
            std::string typeName = b.type->name;
            if (auto colon = path.find(':'); colon != std::string::npos) {
                typeName = path.substr(colon + 1);
                path = path.substr(0, colon);
                if (!DerivesFrom(Registry::FindComponent(typeName), b.type))
                    ctx.Fail("the target's type '" + typeName + "' is not a " + b.type->name);
            }
            // Set along with the reference, so that a target which can't be found later makes
            // Invoke report it instead of picking some other component of the type.
            b.hasTarget = true;
            auto& desc = static_cast<const RefDesc&>(TypeOf<Ref<Component>>());
            ctx.AddReference(&b.target, &desc, path + ":" + typeName);
        }
    }

    void Copy(void* dst, const void* src, const CloneContext& ctx) const override {
        auto& d = *static_cast<ClickBinding*>(dst);
        auto& s = *static_cast<const ClickBinding*>(src);
        d.type = s.type;
        d.operation = s.operation;
        d.arg = s.arg;
        d.hasTarget = s.hasTarget;
        // The target goes through ctx.Map instead of being copied as it is, unlike the other
        // members. hasTarget is copied separately, so it stays set even if the mapped target is
        // null.
        d.target.reset(ctx.Map(s.target.get()));
    }

private:
    static void LoadArg(ClickBinding& b, ArgKind kind, const Json& a, LoadContext& ctx) {
        auto wrong = [&] { ctx.Fail(b.call() + " takes " + ArgKindName(kind)); };
        switch (kind) {
            case ArgKind::None:
                // Relies on Fail not returning, or control would run on into the Int case.
                ctx.Fail(b.call() + " takes no argument");
            case ArgKind::Int: {
                if (!a.is_number_integer()) wrong();
                // The JSON library stores large non-negative integers as unsigned, and reading
                // those as signed could wrap: 18446744073709551615 would come out as -1 and pass.
                // 2147483648 is one over INT_MAX and fails. A number written 1.0 is no integer and
                // was refused above.
                if (a.is_number_unsigned()
                        ? a.get<std::uint64_t>() > INT_MAX
                        : (a.get<std::int64_t>() < INT_MIN || a.get<std::int64_t>() > INT_MAX))
                    ctx.Fail("integer out of range");
                b.arg.i = static_cast<int>(a.get<std::int64_t>());
                break;
            }
            case ArgKind::Float:
                // Whole numbers are accepted too, so 1 is as good as 1.0.
                if (!a.is_number()) wrong();
                b.arg.f = a.get<float>();
                break;
            case ArgKind::Bool:
                if (!a.is_boolean()) wrong();
                b.arg.b = a.get<bool>();
                break;
            case ArgKind::String:
                if (!a.is_string()) wrong();
                b.arg.s = a.get<std::string>();
                break;
        }
    }
};

}  // namespace

template <>
const TypeDesc& BuiltinDesc<ClickBinding>() {
    // One shared descriptor, built on first use, so each caller gets the same address.
    static ClickBindingDesc d;
    return d;
}

// ---- button --------------------------------------------------------------------------------

bool Button::Click() {
    if (!isActiveAndEnabled() || !interactable) return false;
    // Copies: a handler may change the button (a menu rebuilding itself).
    std::vector<ClickBinding> bindings = onClick;
    std::vector<std::function<void()>> listeners = listeners_;
    // Bindings run first, then the listeners added in code. The button was checked once above, so
    // the rest still run if a handler disables it, and a binding that fails doesn't stop the
    // others.
    for (const ClickBinding& b : bindings) b.Invoke(entity().name);
    for (auto& fn : listeners)
        if (fn) fn();
    return true;
}

// Runs listeners added in code, not bindings. UISystem calls it at most once per press and then
// leaves out the click.
bool Button::LongPress() {
    if (!isActiveAndEnabled() || !interactable) return false;
    std::vector<std::function<void()>> listeners = longPressListeners_;
    for (auto& fn : listeners)
        if (fn) fn();
    return true;
}

bool Button::Press() {
    if (!isActiveAndEnabled() || !interactable) return false;
    // A count, not a flag, because several pointers can hold the button at once: two fingers make
    // it 2, and each release runs onRelease once. It goes up before the bindings run, so a Release
    // made from one of them finds its press.
    ++holds_;
    std::vector<ClickBinding> bindings = onPress;
    for (const ClickBinding& b : bindings) b.Invoke(entity().name);
    return true;
}

void Button::Release() {
    // A release always matches a press that ran, even if the button went inactive meanwhile:
    // a held action must never be left running.
    if (holds_ == 0) return;
    // Lowered before the bindings run, so a handler that calls Release again can't use the same
    // press twice.
    --holds_;
    std::vector<ClickBinding> bindings = onRelease;
    for (const ClickBinding& b : bindings) b.Invoke(entity().name);
}

// ---- joystick ------------------------------------------------------------------------------

void Joystick::Press(Vec2 p) {
    // Has to come first, since Drag ignores calls outside a drag. The handle then jumps to the
    // finger at once, without waiting for it to move.
    dragging_ = true;
    Drag(p);
}

void Joystick::Drag(Vec2 p) {
    if (!dragging_) return;
    // Written this way round so that NaN is caught as well as zero and negative ranges, all of
    // which would spoil the division below.
    if (!(handleRange > 0)) {
        handle_ = value_ = {};
        return;
    }
    Vec2 d = p - UI::RectOf(entity()).center();
    float m = d.magnitude();
    // Beyond the range the handle stays on the circle in the finger's direction. With range 100
    // and an offset of (300,400), length 500, it sits at (60,80) and the value is (0.6,0.8), of
    // length 1.
    handle_ = m > handleRange ? d * (handleRange / m) : d;
    Vec2 v = handle_ * (1 / handleRange);
    // Inside the dead zone the handle still follows the finger while the value stays zero. Outside
    // it the value is not rescaled: with a dead zone of 0.2 it goes from 0 straight to just over
    // 0.2.
    value_ = v.magnitude() <= deadZone ? Vec2{} : v;
}

void Joystick::Release() {
    // Calling this without a press does no harm: it sets the same resting state again.
    dragging_ = false;
    handle_ = value_ = {};
}

}  // namespace engine
