// The settings and tutorial panels of the main menu, and the saved settings applied at every
// start of the menu.
#include "engine/core/Prefs.h"
#include "engine/render/QualitySettings.h"
#include "game/menu/StartMenu.h"
#include "game/services/AudioManager.h"
#include "game/services/Database.h"

namespace game {

using engine::Entity;
using engine::Ref;

namespace {

void Tint(const Ref<engine::Image>& image, engine::Color color) {
    if (image) image->color = color;
}

}  // namespace

void StartMenu::GoToSettings() {
    SwapPanels(buttonParent, SettingsPanel);
}

// Going back is what writes the settings to Prefs. The toggles and ChangeQuality only change the
// Database fields, so until then this panel has written nothing.
void StartMenu::GoToButtonsSettings() {
    Database* db = Database::Instance();
    engine::Prefs::SetInt(Database::kBGMMutedKey, db->IsBGMMuted);
    engine::Prefs::SetInt(Database::kSFXMutedKey, db->IsSFXMuted);
    engine::Prefs::SetInt(Database::kGraphicsQualityKey, db->GraphicsQuality);
    // A negative value is neither on nor off, so it is kept out of Prefs and the key stays as it
    // was.
    if (db->IsSlowMotionOff >= 0)
        engine::Prefs::SetInt(Database::kSlowMotionOffKey, db->IsSlowMotionOff);
    SwapPanels(SettingsPanel, buttonParent);
}

void StartMenu::GoToTutorial() {
    SwapPanels(buttonParent, tutorialPanel);
}
void StartMenu::GoToButtonsTutorial() {
    SwapPanels(tutorialPanel, buttonParent);
}

// x is the button's number, 0 to 2, not the renderer's level: the level comes from the matching
// quality field. The chosen button gets the disabled tint and the other two turn white, which
// clears the earlier choice.
void StartMenu::ApplyQuality(int x) {
    const engine::Color white;
    switch (x) {
        case 0:
            engine::QualitySettings::SetQualityLevel(potatoQuality);
            Tint(potatoImg, disabledButtonColor);
            Tint(mediumImg, white);
            Tint(highImg, white);
            break;
        case 1:
            engine::QualitySettings::SetQualityLevel(mediumQuality);
            Tint(potatoImg, white);
            Tint(mediumImg, disabledButtonColor);
            Tint(highImg, white);
            break;
        case 2:
            engine::QualitySettings::SetQualityLevel(highQuality);
            Tint(potatoImg, white);
            Tint(mediumImg, white);
            Tint(highImg, disabledButtonColor);
            break;
        default:
            break;  // stored as it is, but no asset or tint goes with it
    }
}

// The value goes into Database even when ApplyQuality has no case for it.
void StartMenu::ChangeQuality(int x) {
    ApplyQuality(x);
    Database::Instance()->GraphicsQuality = x;
    AudioManager::Instance()->PlayAudio("spawn");
}

// wasOn is read before the switch and serves as the new muted state: music that was on gives
// IsBGMMuted 1 and shows the mark.
void StartMenu::MuteBGM() {
    AudioManager* audio = AudioManager::Instance();
    const bool wasOn = audio->IsBGMOn();
    audio->SetIsBGMOn(!wasOn);
    SetActive(checkedBGM, wasOn);
    Database::Instance()->IsBGMMuted = wasOn ? 1 : 0;
    audio->PlayAudio("spawn");
}

void StartMenu::MuteSFX() {
    AudioManager* audio = AudioManager::Instance();
    const bool wasOn = audio->IsSFXOn();
    audio->SetIsSFXOn(!wasOn);
    SetActive(checkedSFX, wasOn);
    Database::Instance()->IsSFXMuted = wasOn ? 1 : 0;
    audio->PlayAudio("spawn");  // after the switch: silent when effects just went off
}

// The blow that decides a round in slow motion, or not (game/battle/TimeControls).
void StartMenu::ToggleSlowMotion() {
    Database* db = Database::Instance();
    db->IsSlowMotionOff = db->SlowMotionOn() ? 1 : 0;
    // SlowMotionOn is asked again after the write, so the mark follows the new state and not the
    // old one.
    SetActive(checkedSlowMotion, !db->SlowMotionOn());
    AudioManager::Instance()->PlayAudio("spawn");
}

// Only a stored 1 counts as muted; 0 or another value leaves the channel on. The manager's setters
// are used so that the mixer levels change together with the marks.
void StartMenu::ApplySavedSettings() {
    Database* db = Database::Instance();
    AudioManager* audio = AudioManager::Instance();
    SetActive(mobilePanel, true);
    audio->SetIsSFXOn(db->IsSFXMuted != 1);
    SetActive(checkedSFX, db->IsSFXMuted == 1);
    audio->SetIsBGMOn(db->IsBGMMuted != 1);
    SetActive(checkedBGM, db->IsBGMMuted == 1);
    SetActive(checkedSlowMotion, !db->SlowMotionOn());
    ApplyQuality(db->GraphicsQuality);
}

}  // namespace game
