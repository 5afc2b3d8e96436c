#pragma once
// What the page's own test reads of the running game (tests/web/smoke.cjs): frames shown,
// where a named UI element or a world point is on the page, a driver path's value. The
// functions are exported to JavaScript as ragtag_probe_*; nothing in them changes the game.
namespace ragtag::web {

// Called by the frame loop after each frame it shows.
void FrameShown();

}  // namespace ragtag::web
