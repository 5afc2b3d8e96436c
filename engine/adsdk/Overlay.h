#pragma once
// The full-screen advert of the Player presentation: where its parts go on a screen of any size
// and shape, and the player's taps on Skip and Close. The window draws it over the game
// (app/Client.cpp); while it is up, the game under it hears no input at all.
//
// Top right, a ring counts the seconds down; at the end a Close button takes its place. Bottom
// right, the skippable video has a Skip button, usable from kSkipAfterSeconds on. A bar along
// the bottom edge fills as the advert plays; a rewarded advert says when the reward comes.
#include <optional>
#include <string>

#include "engine/adsdk/AdNetworks.h"
#include "engine/core/Math.h"
#include "engine/ui/Layout.h"

namespace engine::adsdk {

struct OverlayLayout {
    // Screen pixels, origin bottom-left. Sizes follow the screen's short side (1080 pixels:
    // unit 1), so that buttons keep their size on a phone held either way.
    float unit = 1;
    Rect screen;
    Rect creative;       // where the advert itself plays
    Rect title;          // "Test advert · network one", top left
    Rect countdown;      // the ring with the seconds left, top right (until the end)
    Rect close;          // the Close button in the same place (at the end)
    Rect skip;           // bottom right (skippable video only, until the end)
    Rect note;           // bottom left: the reward (rewarded adverts only)
    Rect progress;       // the bar's track along the bottom edge
    bool ended = false;  // played to its length: Close is shown
    bool skipShown = false;
    bool skipAllowed = false;
    bool noteShown = false;
    float played = 0;  // 0..1
    int secondsLeft = 0;
    std::string titleText, creativeText, noteText, skipText;
};

// The overlay for what is showing, on a screen of width x height pixels (at least 1 x 1).
OverlayLayout LayOutOverlay(const Showing& showing, int width, int height);

// The ending a press at this screen point asks for: Close at the end, Skip once it is allowed;
// none elsewhere. Buttons take presses a little beyond their drawn edge.
std::optional<PlayerEnd> OverlayButtonAt(const OverlayLayout& layout, Vec2 screenPoint);

// The overlay's input runs in the input phase after the input system and before the UI: a
// press and release on the same button ends the show (EndShow); the rest of the frame then
// hears no input, so that nothing under the advert reacts.
constexpr int kOverlayInputOrder = 105;

}  // namespace engine::adsdk
