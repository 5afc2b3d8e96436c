#pragma once
// What the window tests share: the real game in a window on SDL's offscreen video driver (never
// a real display, whatever the machine has), on a save of its own, and the PNG pictures it takes.
#include <gtest/gtest.h>
#include <stb_image.h>  // OnScreenTest.cpp asks for its implementation

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Client.h"
#include "engine/audio/AudioBackend.h"
#include "engine/core/Math.h"
#include "engine/core/Prefs.h"

namespace clienttest {

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;

    bool Load(const std::string& path) {
        int n = 0;
        unsigned char* data = stbi_load(path.c_str(), &width, &height, &n, 4);
        if (!data) return false;
        rgba.assign(data, data + static_cast<std::size_t>(width) * height * 4);
        stbi_image_free(data);
        return true;
    }
    // The pixel at (x right, y down).
    const unsigned char* At(int x, int y) const {
        return &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    }
    // Pixels within `radius` of a point (x right, y down) that satisfy `is`.
    template <class F>
    int Count(int cx, int cy, int radius, F is) const {
        int n = 0;
        for (int y = cy - radius; y <= cy + radius; ++y)
            for (int x = cx - radius; x <= cx + radius; ++x) {
                if (x < 0 || y < 0 || x >= width || y >= height) continue;
                const unsigned char* p = At(x, y);
                if (is(p[0], p[1], p[2])) ++n;
            }
        return n;
    }
    // Share of the pixels in a rect (screen pixels, origin bottom-left) that satisfy `is`.
    template <class F>
    float Share(const engine::Rect& r, F is) const {
        long n = 0, hit = 0;
        for (int y = static_cast<int>(r.min.y); y < static_cast<int>(r.max.y); ++y)
            for (int x = static_cast<int>(r.min.x); x < static_cast<int>(r.max.x); ++x) {
                if (x < 0 || y < 0 || x >= width || y >= height) continue;
                const unsigned char* p = At(x, height - 1 - y);
                ++n;
                hit += is(p[0], p[1], p[2]) ? 1 : 0;
            }
        return n ? static_cast<float>(hit) / static_cast<float>(n) : 0;
    }
};

// A window of the given size in the folder the pictures go to, on a fresh save named `prefs`.
class WindowTest : public ::testing::Test {
protected:
    void Open(int width, int height, const std::string& prefs) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        std::filesystem::create_directories(RAGTAG_SHOT_DIR);
        std::filesystem::current_path(RAGTAG_SHOT_DIR);
        std::filesystem::remove(prefs);
        engine::Prefs::Install(std::make_unique<engine::PreferenceStore>(prefs));
        engine::Audio::Install(engine::MakeNullAudioBackend());
        ragtag::ClientOptions o;
        o.window.width = width;
        o.window.height = height;
        std::string error;
        client = ragtag::Client::Open(o, &error);
        ASSERT_TRUE(client) << error;
    }
    void TearDown() override {
        client.reset();
        engine::Prefs::Install(nullptr);
    }

    std::unique_ptr<ragtag::Client> client;
};

}  // namespace clienttest
