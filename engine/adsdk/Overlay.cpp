/*
 * Lays out the full-screen advert and turns the pointer into an ending of the show. Each frame the
 * input system fetches the current show, computes its layout from the screen size and hit-tests
 * presses against that same layout, so what can be pressed follows from the show's elapsed time.
 * The layout itself is a pure function of the show and the size; the only state kept between
 * frames is the button the press began on.
 */
#include "engine/adsdk/Overlay.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/core/World.h"
#include "engine/input/Input.h"

namespace engine::adsdk {

namespace {

const char* NetworkName(Advert a) {
    return NetworkOf(a) == 1 ? "network one" : "network two";
}

const char* KindName(Advert a) {
    switch (a) {
        case Advert::Interstitial:
            return "interstitial";
        case Advert::Rewarded:
            return "rewarded advert";
        case Advert::Video:
            return "skippable video";
        case Advert::RewardedVideo:
            return "rewarded video";
    }
    return "";
}

Rect Grown(const Rect& r, float d) {
    return {{r.min.x - d, r.min.y - d}, {r.max.x + d, r.max.y + d}};
}

// Reads the pointer while an advert is up, and keeps the game under it from hearing anything.
class OverlayInput : public FrameSystem {
public:
    void OnInput() override {
        std::optional<Showing> showing;
        if (CurrentPresentation() == Presentation::Player) showing = CurrentShow();
        InputSystem* in = World::Current().system<InputSystem>();
        if (!showing || !in) {
            // Forgets a half-made press, so that one begun in this show can't finish as a click in
            // the next.
            pressed_.reset();
            return;
        }
        const OverlayLayout layout = LayOutOverlay(*showing, Screen::width(), Screen::height());
        const Vec2 at = in->pointerPosition();
        // A press beside the buttons stores none, so dragging onto a button and releasing there
        // does nothing. The same goes for a press on Skip that is released after the video has
        // ended, when only Close answers.
        if (in->buttonDown(0)) pressed_ = OverlayButtonAt(layout, at);
        if (in->buttonUp(0)) {
            // A click: released on the button it was pressed on.
            if (pressed_ && OverlayButtonAt(layout, at) == pressed_) EndShow(*pressed_);
            pressed_.reset();
        }
        // Comes after the pointer has been read, as the rest of the frame hears no input from here
        // on.
        in->Withhold();
    }

private:
    std::optional<PlayerEnd> pressed_;
};

struct Registration {
    // Runs during static initialisation, so the overlay's input is registered without a call from
    // elsewhere.
    Registration() {
        RegisterFrameSystem(kOverlayInputOrder, [] { return std::make_unique<OverlayInput>(); });
    }
} g_registration;

}  // namespace

OverlayLayout LayOutOverlay(const Showing& s, int width, int height) {
    OverlayLayout l;
    const float w = static_cast<float>(std::max(1, width));
    const float h = static_cast<float>(std::max(1, height));
    // A 540 x 960 screen gives unit 0.5 and a ring 48 pixels wide; 1920 x 1080 gives unit 1.
    const float u = std::min(w, h) / 1080.0f;
    l.unit = u;
    l.screen = {{0, 0}, {w, h}};

    const float margin = 36 * u, ring = 96 * u, rowHeight = 88 * u, bar = 10 * u;
    l.countdown = {{w - margin - ring, h - margin - ring}, {w - margin, h - margin}};
    l.close = l.countdown;
    l.title = {{margin, h - margin - ring}, {std::max(margin, w - 2 * margin - ring), h - margin}};
    // At 1920 x 1080 the button row spans y 34 to 122, and the creative fills 146 to 924 between
    // it and the top row.
    const float rowBottom = bar + 24 * u;
    l.skip = {{w - margin - 300 * u, rowBottom}, {w - margin, rowBottom + rowHeight}};
    l.note = {{margin, rowBottom}, {margin + 460 * u, rowBottom + rowHeight}};
    l.progress = {{0, 0}, {w, bar}};
    l.creative = {{margin, rowBottom + rowHeight + 24 * u},
                  {w - margin, h - margin - ring - 24 * u}};
    if (l.creative.max.y < l.creative.min.y) l.creative.max.y = l.creative.min.y;

    // The floor keeps the division below defined for a show of length 0.
    const float length = std::max(s.length, 1e-3f);
    const float elapsed = std::clamp(s.elapsed, 0.0f, length);
    l.played = elapsed / length;
    l.ended = s.elapsed >= s.length;
    // Rounds up, so 17.5 seconds left reads 18. The small subtraction keeps float noise from
    // turning 18.00001 into 19.
    l.secondsLeft = static_cast<int>(std::ceil(length - elapsed - 1e-4f));

    l.titleText = std::string("Test advert \u00b7 ") + NetworkName(s.advert);
    l.creativeText = KindName(s.advert);

    // A negative skipAfter means the advert can't be skipped.
    l.skipShown = s.skipAfter >= 0 && !l.ended;
    l.skipAllowed = l.skipShown && s.elapsed >= s.skipAfter;
    if (l.skipShown) {
        const int wait = static_cast<int>(std::ceil(s.skipAfter - s.elapsed - 1e-4f));
        l.skipText = l.skipAllowed ? "Skip \u2192" : "Skip in " + std::to_string(wait);
    }
    l.noteShown = s.rewarded;
    if (s.rewarded)
        l.noteText =
            l.ended ? "Reward earned \u2605" : "Reward in " + std::to_string(l.secondsLeft) + " s";
    return l;
}

std::optional<PlayerEnd> OverlayButtonAt(const OverlayLayout& l, Vec2 p) {
    // The slack is 16 units on each side, so the 96-unit Close button answers over 128. Skip is
    // never allowed once the show has ended, so the two can't compete.
    const float slack = 16 * l.unit;
    if (l.ended && Grown(l.close, slack).contains(p)) return PlayerEnd::Watched;
    if (l.skipAllowed && Grown(l.skip, slack).contains(p)) return PlayerEnd::Skipped;
    return std::nullopt;
}

}  // namespace engine::adsdk
