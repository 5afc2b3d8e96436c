#pragma once
#include "engine/core/Registry.h"
#include "game/services/Singleton.h"

namespace game {

// The saved state: campaign progress, endless high score, bonus counter and the three
// settings, read from the preference store when the component is created, plus the in-memory
// mode flags the menu hands to the battle scene. Writing a field never saves it; the writers
// save explicitly under the keys below.
class Database : public Singleton<Database> {
    RAGTAG_COMPONENT(Database)
public:
    static constexpr const char* kCurrentLevelKey = "CURRENTLEVEL";
    static constexpr const char* kLastLevelKey = "LASTLEVEL";
    static constexpr const char* kCheatKey = "CHEAT";
    static constexpr const char* kHighScoreKey = "HIGHSCORE";
    static constexpr const char* kBGMMutedKey = "IsBGMMuted";
    static constexpr const char* kSFXMutedKey = "IsSFXMuted";
    static constexpr const char* kGraphicsQualityKey = "GraphicsQuality";
    static constexpr const char* kSlowMotionOffKey = "IsSlowMotionOff";

    int continueLevel = 0;   // 0-based campaign level to play
    int unlockedLevels = 0;  // highest 0-based level the player may pick
    int cheatCounter = 0;    // bonus-money grants taken
    int highScore = 0;       // best 0-based endless round reached
    bool IsSandbox = false;
    bool IsEndless = false;
    bool IsInitialize = false;  // advertising set up in this run
    int IsBGMMuted = 0;         // 1 = music off
    int IsSFXMuted = 0;         // 1 = effects off
    int GraphicsQuality = 1;    // 0 low, 1 medium, 2 high
    // 1: the blow that decides a round plays at normal speed; 0: in slow motion; -1 (never
    // chosen): slow motion for a watching player, none for automated runs.
    int IsSlowMotionOff = -1;
    bool SlowMotionOn() const;
    int currentRound = 0;       // endless round carried into the next battle scene
    int currentSceneIndex = 0;  // scene last loaded through ChangeScene

    // Its own creation step: loads the saved state (no shared registration step).
    void Awake() override;
    // The only way the game loads a scene.
    void ChangeScene(int x);

private:
    void LoadSavedState();
};

}  // namespace game
