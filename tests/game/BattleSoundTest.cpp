// The sound of a battle, heard through a backend that renders each frame like the null one
// and notes what sounded: every kind of blow and event makes its own clip, a big melee never
// sounds more of them at once than the cap, and nothing the sound does changes the fight.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/BattleCommand.h"
#include "engine/audio/AudioBackend.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioMixer.h"
#include "engine/core/World.h"
#include "game/services/AudioManager.h"
#include "tests/support/Battle.h"
#include "tests/support/Frames.h"
#include "tests/support/Played.h"

using namespace engine;

namespace {

using support::kFrame;

// The fight's clips, each with the kind of blow or event that plays it.
const char* const kBattleClips[] = {
    "club",     "sword", "maul",    "ruler",    "parcel", "mace", "fist", "spearthrow",
    "spearhit", "blast", "torrent", "mushroom", "cat",    "dog",  "fall", "death"};

// Renders every frame's length of sound, as the null backend does, and notes the most capped
// voices at once and which clips sounded.
class ListeningBackend final : public AudioBackend {
public:
    ListeningBackend() : AudioBackend(44100) {
        for (const char* name : kBattleClips) clips_[name] = AudioClipRef::Named(name).clip;
    }
    void Advance(float seconds) override {
        const int frames = static_cast<int>(std::lround(seconds * 44100));
        out_.assign(2 * static_cast<std::size_t>(std::max(frames, 0)), 0.0f);
        // Counted before the frame is rendered: a short clip may end within it.
        mostCapped = std::max(mostCapped, mixer_.cappedVoices());
        for (const auto& [name, clip] : clips_)
            if (clip && mixer_.activeVoicesOf(*clip) > 0) heard.insert(name);
        if (frames > 0) mixer_.Render(out_.data(), frames);
    }
    std::string description() const override { return "listening"; }

    int mostCapped = 0;
    std::set<std::string> heard;

private:
    std::map<std::string, const AudioClip*> clips_;
    std::vector<float> out_;
};

// Every kind of unit on both sides: 63 against 63 at the most.
app::BattleSetup Melee(std::uint64_t seed, int perSide, double seconds) {
    const char* const kinds[] = {"Brawler",       "Clubber",      "Grenadier", "MailCarrier",
                                 "MushroomMage",  "PetThrower",   "Raccoon",   "Shieldbearer",
                                 "Spearman",      "Swordsman",    "Teacher",   "Titan",
                                 "TorrentCaller", "TwinSwordsman"};
    app::BattleSetup s;
    s.seed = seed;
    s.maxSeconds = seconds;
    // Farthest rows first: a unit placed earlier never hides the next one's point.
    for (int i = 0; i < perSide; ++i) {
        const int row = i / 9, col = i % 9;
        const float x = -10.0f + 2.5f * static_cast<float>(col);
        s.blue.push_back({-1, kinds[i % 14], x, -3.5f - 1.4f * static_cast<float>(row), "blue"});
        s.red.push_back(
            {-1, kinds[(i + 5) % 14], x, 12.5f - 1.4f * static_cast<float>(row), "red"});
    }
    return s;
}

class BattleSound : public ::testing::Test {
protected:
    void TearDown() override { Audio::Install(nullptr); }

    // A game started as the binary starts it (the menu makes the audio manager), listening.
    std::unique_ptr<World> Game(std::uint64_t seed) {
        listening = std::make_shared<ListeningBackend>();
        Audio::Install(listening);
        return support::StartedGame(seed);
    }
    static app::BattleResult Play(World& w, const app::BattleSetup& s) {
        return support::PlayOrFail(w, s);
    }

    support::MemoryPrefs prefs;
    std::shared_ptr<ListeningBackend> listening;
};

}  // namespace

TEST_F(BattleSound, A126UnitMeleeSoundsEveryKindOfBlowButNeverMoreThanTheCap) {
    std::unique_ptr<World> w = Game(5);
    game::AudioManager* audio = game::AudioManager::Instance();
    ASSERT_TRUE(audio && audio->AudioMixer());
    const int cap = audio->AudioMixer()->maxSpatialVoices;
    EXPECT_EQ(cap, 12);

    const app::BattleResult r = Play(*w, Melee(5, 63, 40));
    EXPECT_EQ(r.blue.units, 63);
    EXPECT_EQ(r.red.units, 63);
    EXPECT_LT(r.blue.survivors + r.red.survivors, 100) << "nobody fought";
    EXPECT_EQ(listening->mostCapped, cap) << "a melee this big fills the cap";
    for (const char* name : kBattleClips) {
        // Cat and dog are drawn at random per throw; one of the two is enough.
        if (std::string(name) == "cat" || std::string(name) == "dog") continue;
        EXPECT_TRUE(listening->heard.count(name)) << name << " never sounded";
    }
    EXPECT_TRUE(listening->heard.count("cat") || listening->heard.count("dog"));
}

TEST_F(BattleSound, WhatTheSoundDoesNeverChangesTheFight) {
    const app::BattleSetup setup = Melee(11, 28, 15);
    const app::BattleResult plain = Play(*Game(11), setup);
    ASSERT_EQ(plain.blue.units, 28);

    // Another cap, other variation, the effects switched off and the variation generator
    // drawn on before the fight: the same battle.
    std::unique_ptr<World> w = Game(11);
    game::AudioManager* audio = game::AudioManager::Instance();
    ASSERT_TRUE(audio && audio->AudioMixer() && audio->AudioSourceWorld());
    audio->AudioMixer()->maxSpatialVoices = 1;
    audio->AudioMixer()->pitchVariation = 0.5f;
    audio->AudioMixer()->volumeVariation = 1;
    w->RunFrame(kFrame);  // the mixer's settings reach the sound at the end of a frame
    for (int i = 0; i < 7; ++i) audio->PlayAudioAt("death", {0, 0, 0});
    audio->SetIsSFXOn(false);
    const app::BattleResult changed = Play(*w, setup);
    EXPECT_EQ(changed.hash, plain.hash);
    EXPECT_EQ(changed.simulatedSeconds, plain.simulatedSeconds);
    EXPECT_EQ(listening->mostCapped, 1);
}
