#pragma once
// The game in a browser page: what the page needs before the game starts and from its window.
#include <string>

namespace ragtag::web {

// Renders the game's sounds into the page's own file system (the page downloads no sound
// files) and points the audio at them. False with *error when one cannot be written.
bool RenderSounds(std::string* error);

// Links open in a new tab of the page's browser.
bool OpenLinkInTab(const std::string& url);

}  // namespace ragtag::web
