#include "app/web/WebStart.h"

#include <emscripten.h>

#include <filesystem>

#include "engine/audio/AudioClip.h"
#include "tools/Sounds.h"

namespace ragtag::web {

namespace {
// In memory only: rendered afresh at every start, never saved.
constexpr const char* kSoundFolder = "/sounds";
}  // namespace

bool RenderSounds(std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(kSoundFolder, ec);
    if (ec) {
        *error = std::string("cannot create ") + kSoundFolder + ": " + ec.message();
        return false;
    }
    for (const soundgen::Recipe& r : soundgen::Recipes()) {
        const std::string path = std::string(kSoundFolder) + "/" + r.name + ".wav";
        if (!soundgen::WriteWav(path, r.make(), error)) return false;
    }
    engine::AudioClips::SetFolder(kSoundFolder);
    return true;
}

bool OpenLinkInTab(const std::string& url) {
    // The engine has checked that it is a plain http(s) link. With noopener the new tab gets
    // no hold on ours, and the browser returns no handle: a blocked pop-up is its own call.
    EM_ASM({ window.open(UTF8ToString($0), "_blank", "noopener"); }, url.c_str());
    return true;
}

}  // namespace ragtag::web
