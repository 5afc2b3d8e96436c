/*
 * Fills the saved fields from the preference store once, when the component awakes, and from then
 * on works on those in-memory copies. ChangeScene and SlowMotionOn read or change only the fields,
 * so nothing here writes a preference back.
 */
#include "game/services/Database.h"

#include "engine/core/Application.h"
#include "engine/core/Prefs.h"

namespace game {

RAGTAG_REGISTER(Database);
void Database::Reflect(engine::ComponentBuilder<Database>& r) {
    r.runtime("continueLevel", &Database::continueLevel)
        .runtime("unlockedLevels", &Database::unlockedLevels)
        .runtime("cheatCounter", &Database::cheatCounter)
        .runtime("highScore", &Database::highScore)
        .runtime("IsSandbox", &Database::IsSandbox)
        .runtime("IsEndless", &Database::IsEndless)
        .runtime("IsInitialize", &Database::IsInitialize)
        .runtime("IsBGMMuted", &Database::IsBGMMuted)
        .runtime("IsSFXMuted", &Database::IsSFXMuted)
        .runtime("GraphicsQuality", &Database::GraphicsQuality)
        .runtime("IsSlowMotionOff", &Database::IsSlowMotionOff)
        .runtime("currentRound", &Database::currentRound)
        .runtime("currentSceneIndex", &Database::currentSceneIndex)
        .op("ChangeScene", &Database::ChangeScene)
        .instance(&Database::Instance);
}

void Database::Awake() {
    LoadSavedState();
}

void Database::LoadSavedState() {
    using engine::Prefs;
    // Each field gets its default before its key is looked up, so a missing key leaves a known
    // value and a second call carries nothing over from the first.
    continueLevel = unlockedLevels = cheatCounter = highScore = 0;
    IsSandbox = IsEndless = IsInitialize = false;
    if (Prefs::HasKey(kCurrentLevelKey)) continueLevel = Prefs::GetInt(kCurrentLevelKey);
    if (Prefs::HasKey(kLastLevelKey)) unlockedLevels = Prefs::GetInt(kLastLevelKey);
    if (Prefs::HasKey(kCheatKey)) cheatCounter = Prefs::GetInt(kCheatKey);
    if (Prefs::HasKey(kHighScoreKey)) highScore = Prefs::GetInt(kHighScoreKey);

    IsBGMMuted = 0;
    IsSFXMuted = 0;
    GraphicsQuality = 1;
    // Stays at -1 unless the key exists, which keeps "never chosen" apart from a saved 0 or 1.
    IsSlowMotionOff = -1;
    if (Prefs::HasKey(kBGMMutedKey)) IsBGMMuted = Prefs::GetInt(kBGMMutedKey);
    if (Prefs::HasKey(kSFXMutedKey)) IsSFXMuted = Prefs::GetInt(kSFXMutedKey);
    if (Prefs::HasKey(kGraphicsQualityKey)) GraphicsQuality = Prefs::GetInt(kGraphicsQualityKey);
    if (Prefs::HasKey(kSlowMotionOffKey)) IsSlowMotionOff = Prefs::GetInt(kSlowMotionOffKey);

    currentRound = 0;
    currentSceneIndex = 0;
}

void Database::ChangeScene(int x) {
    // Stored before the load begins, so the index already names the new scene while it is being
    // loaded.
    currentSceneIndex = x;
    engine::SceneManager::LoadScene(x);
}

bool Database::SlowMotionOn() const {
    // With -1 the answer depends on whether the run is watched; otherwise 0 gives true and 1 gives
    // false.
    if (IsSlowMotionOff < 0) return engine::Application::watched();
    return IsSlowMotionOff == 0;
}

}  // namespace game
