/*
 * Runs the main menu from its first frame to the choice of a battle scene. Start slides the title
 * in, fits the level buttons to the saved progress and applies the saved settings. After that the
 * buttons' operations either swap one panel for another or record the choice in Database and ask
 * it for a scene change, in that order. Tween callbacks run later and hold a Ref to the menu, so
 * one that outlives the menu does nothing.
 */
#include "game/menu/StartMenu.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "engine/core/Application.h"
#include "engine/core/Content.h"
#include "engine/core/Random.h"
#include "engine/core/World.h"
#include "game/ads/ExternalManager.h"
#include "game/services/AudioManager.h"
#include "game/services/Database.h"

namespace game {

using engine::Ease;
using engine::Entity;
using engine::Ref;
using engine::Tweens;

namespace {

void Click() {
    AudioManager::Instance()->PlayAudio("click");
}

float LocalY(const Ref<Entity>& e) {
    return e ? e->transform().localPosition().y : 0;
}

// With no entity nothing moves and done is never called, so a step that waits on done needs its
// entity to exist.
void SlideY(const Ref<Entity>& e, float y, float duration, std::function<void()> done = {}) {
    if (!e) return;
    engine::Tween t = Tweens::LocalMoveY(e->transform(), y, duration).SetEase(Ease::OutQuad);
    if (done) t.OnComplete(std::move(done));
}

// The menu takes its panels on trust, so the content check makes sure they are all there:
// a scene without one is refused when the content loads, not half-shown at run time.
void CheckContent(const StartMenu& m, engine::ContentCheck& c) {
    // The strings match the registered field names, so a failure points at the field to fill in.
    // checkedSlowMotion is not listed, so a menu without it passes this check.
    const std::pair<const char*, bool> required[] = {
        {"titleTopParent", bool(m.titleTopParent)},
        {"titleBotParent", bool(m.titleBotParent)},
        {"buttonParent", bool(m.buttonParent)},
        {"levelSelectionParent", bool(m.levelSelectionParent)},
        {"sandboxParent", bool(m.sandboxParent)},
        {"highscoreText", bool(m.highscoreText)},
        {"SettingsPanel", bool(m.SettingsPanel)},
        {"checkedBGM", bool(m.checkedBGM)},
        {"checkedSFX", bool(m.checkedSFX)},
        {"potatoImg", bool(m.potatoImg)},
        {"mediumImg", bool(m.mediumImg)},
        {"highImg", bool(m.highImg)},
        {"tutorialPanel", bool(m.tutorialPanel)},
        {"mobilePanel", bool(m.mobilePanel)},
        {"pcPanel", bool(m.pcPanel)},
    };
    for (const auto& [field, present] : required)
        if (!present) c.Fail(field, "the menu needs it");
    // The list may be empty, but an element that is there must be complete: BuildLevelButtons
    // locks through the Image and the Button and writes the number on the first child.
    for (std::size_t i = 0; i < m.levelSelections.size(); ++i) {
        const Entity* b = m.levelSelections[i].get();
        const std::string at = "element " + std::to_string(i);
        if (!b) c.Fail("levelSelections", at + " names no entity");
        if (!b->GetComponent<engine::Image>() || !b->GetComponent<engine::Button>())
            c.Fail("levelSelections", at + " ('" + b->name + "') needs an Image and a Button");
        if (b->children().empty() || !b->children().front()->GetComponent<engine::Label>())
            c.Fail("levelSelections", at + " ('" + b->name + "') needs a Label on its first child");
    }
}

}  // namespace

RAGTAG_REGISTER(StartMenu);
// The op strings are the names the menu's buttons are bound to, so renaming one breaks those
// bindings although the code still builds.
void StartMenu::Reflect(engine::ComponentBuilder<StartMenu>& r) {
    r.field("titleTopParent", &StartMenu::titleTopParent)
        .field("titleBotParent", &StartMenu::titleBotParent)
        .field("gap", &StartMenu::gap)
        .runtime("originalTopParent", &StartMenu::originalTopParent)
        .runtime("originalBotParent", &StartMenu::originalBotParent)
        .field("animationDuration", &StartMenu::animationDuration)
        .field("buttonParent", &StartMenu::buttonParent)
        .field("levelSelectionParent", &StartMenu::levelSelectionParent)
        .field("sandboxParent", &StartMenu::sandboxParent)
        .field("levelSelections", &StartMenu::levelSelections)
        .field("highscoreText", &StartMenu::highscoreText)
        .field("SettingsPanel", &StartMenu::SettingsPanel)
        .field("checkedBGM", &StartMenu::checkedBGM)
        .field("checkedSFX", &StartMenu::checkedSFX)
        .field("checkedSlowMotion", &StartMenu::checkedSlowMotion)
        .field("potatoImg", &StartMenu::potatoImg)
        .field("mediumImg", &StartMenu::mediumImg)
        .field("highImg", &StartMenu::highImg)
        .field("potatoQuality", &StartMenu::potatoQuality)
        .field("mediumQuality", &StartMenu::mediumQuality)
        .field("highQuality", &StartMenu::highQuality)
        .field("disabledButtonColor", &StartMenu::disabledButtonColor)
        .field("tutorialPanel", &StartMenu::tutorialPanel)
        .field("mobilePanel", &StartMenu::mobilePanel)
        .field("pcPanel", &StartMenu::pcPanel)
        .op("GoToLevelSelection", &StartMenu::GoToLevelSelection)
        .op("GoToButtons", &StartMenu::GoToButtons)
        .op("ContinueLastLevel", &StartMenu::ContinueLastLevel)
        .op("GoToEndless", &StartMenu::GoToEndless)
        .op("GoToSandbox", &StartMenu::GoToSandbox)
        .op("GoToButtonsSandbox", &StartMenu::GoToButtonsSandbox)
        .op("GoToSandboxLevels", &StartMenu::GoToSandboxLevels)
        .op("OpenVeko", &StartMenu::OpenVeko)
        .op("ExitGame", &StartMenu::ExitGame)
        .op("SelectLevel", &StartMenu::SelectLevel)
        .op("GoToSettings", &StartMenu::GoToSettings)
        .op("GoToButtonsSettings", &StartMenu::GoToButtonsSettings)
        .op("ChangeQuality", &StartMenu::ChangeQuality)
        .op("MuteBGM", &StartMenu::MuteBGM)
        .op("MuteSFX", &StartMenu::MuteSFX)
        .op("ToggleSlowMotion", &StartMenu::ToggleSlowMotion)
        .op("GoToTutorial", &StartMenu::GoToTutorial)
        .op("GoToButtonsTutorial", &StartMenu::GoToButtonsTutorial)
        .check(&CheckContent);
}

// Each bound is the last level of its scene: 0 to 5 play in scene 1, 6 to 12 in 2, 13 to 19 in 3
// and 20 to 24 in 4. So level 12 gives 2, level 13 gives 3 and level 25 gives -1.
int StartMenu::SceneOfLevel(int levelIndex) {
    if (levelIndex < 0) return -1;  // a damaged save: treated like an index past the tables
    if (levelIndex <= 5) return 1;
    if (levelIndex <= 12) return 2;
    if (levelIndex <= 19) return 3;
    if (levelIndex < LEVEL_COUNT) return 4;
    return -1;
}

void StartMenu::Start() {
    Database* db = Database::Instance();
    // A scene change asked for before the menu's first frame (the automation driver jumping
    // straight into a battle) means the menu is leaving unseen; its start-up would only undo
    // the mode flags just set for the scene it is leaving for.
    if (db->currentSceneIndex != engine::SceneManager::activeSceneIndex()) return;

    // The resting heights must be read before the slides below move the titles, since the titles
    // return to them.
    originalTopParent = LocalY(titleTopParent);
    originalBotParent = LocalY(titleBotParent);

    BuildLevelButtons();

    // A duration of 0 puts the titles at their starting places: with the default gap of 350, a top
    // title resting at 200 starts at 550. The panels are shrunk to nothing the same way.
    SlideY(titleTopParent, originalTopParent + gap, 0);
    SlideY(titleBotParent, originalBotParent - gap, 0);
    for (const Ref<Entity>* panel :
         {&buttonParent, &levelSelectionParent, &sandboxParent, &SettingsPanel, &tutorialPanel})
        Scale(*panel, 0, 0);

    SlideY(titleTopParent, originalTopParent, animationDuration);
    Ref<StartMenu> self(this);
    // The main buttons grow only once the bottom title has arrived, so without titleBotParent they
    // would stay hidden.
    SlideY(titleBotParent, originalBotParent, animationDuration, [self] {
        if (self) self->Scale(self->buttonParent, 1, self->animationDuration);
    });

    SetUpAds();

    // GoToEndless and GoToSandboxLevels only set these flags, so clearing them here keeps an
    // earlier mode from carrying over into a campaign level.
    db->IsSandbox = false;
    db->IsEndless = false;

    // Must come before the music starts, so that a muted group is already down when the piece
    // begins.
    ApplySavedSettings();

    // The sum is done in 64 bits, so the largest 32-bit score does not overflow. A stored 0 shows
    // as 1.
    if (highscoreText)
        highscoreText->text = "highscore : " + std::to_string(int64_t{db->highScore} + 1);

    db->currentRound = 0;

    AudioManager::Instance()->PlayAudio("bgm");
}

// Numbers the level buttons and hooks them to SelectLevel, then greys out and disables those past
// the saved progress. Labels count from 1 while SelectLevel gets the 0-based index, so the button
// marked 1 selects level 0.
void StartMenu::BuildLevelButtons() {
    const int count = static_cast<int>(levelSelections.size());
    for (int i = 0; i < count; ++i) {
        Entity* button = levelSelections[i].get();
        if (!button) continue;
        if (!button->children().empty())
            if (auto* label = button->children().front()->GetComponent<engine::Label>())
                label->text = std::to_string(i + 1);
        if (auto* b = button->GetComponent<engine::Button>()) {
            Ref<StartMenu> self(this);
            b->AddListener([self, i] {
                if (self) self->SelectLevel(i);
            });
        }
    }
    // A negative saved value counts as nothing unlocked beyond the first level.
    const int64_t firstLocked = std::max<int64_t>(Database::Instance()->unlockedLevels, 0) + 1;
    // With unlockedLevels at 3, firstLocked is 4: indices 0 to 3 stay open and 4 onwards are
    // locked. A saved value past the end of the list locks nothing.
    for (int64_t i = firstLocked; i < count; ++i) {
        Entity* button = levelSelections[static_cast<std::size_t>(i)].get();
        if (!button) continue;
        if (auto* image = button->GetComponent<engine::Image>()) {
            image->receivesPointer = false;
            image->color = {0.5f, 0.5f, 0.5f, 1};
        }
        // Our buttons take the pointer themselves, not only through their image.
        if (auto* b = button->GetComponent<engine::Button>()) b->interactable = false;
    }
}

// IsInitialize is kept in Database, not in the menu, so a later visit to the menu takes the first
// branch and does not activate the adverts again.
void StartMenu::SetUpAds() {
    Database* db = Database::Instance();
    ExternalManager* ads = ExternalManager::Instance();
    if (db->IsInitialize) {
        // Switched on again when it shows an advert.
        if (ads) ads->setEnabled(false);
        return;
    }
    if (ads) ads->Activate();
    db->IsInitialize = true;
}

// Stores the index that ContinueLastLevel reads later. An index without a scene is stored too, but
// no scene change follows.
void StartMenu::SelectLevel(int levelIndex) {
    Click();
    Database* db = Database::Instance();
    db->continueLevel = levelIndex;
    if (int scene = SceneOfLevel(levelIndex); scene >= 0) db->ChangeScene(scene);
}

// A stored level outside 0 to 24 gives scene -1, and the button then only clicks.
void StartMenu::ContinueLastLevel() {
    Click();
    Database* db = Database::Instance();
    if (int scene = SceneOfLevel(db->continueLevel); scene >= 0) db->ChangeScene(scene);
}

void StartMenu::GoToEndless() {
    Click();
    Database* db = Database::Instance();
    db->IsEndless = true;
    db->ChangeScene(engine::Random::Range(1, 4));
}

// x is a scene index, not a level index, so it goes to ChangeScene without passing through
// SceneOfLevel.
void StartMenu::GoToSandboxLevels(int x) {
    Click();
    Database* db = Database::Instance();
    db->IsSandbox = true;
    db->ChangeScene(x);
}

void StartMenu::OpenVeko() {
    Click();
    // The link is a setting; Application refuses anything but a plain web address.
    engine::Content* content = engine::World::Current().content();
    const std::string link = content ? content->Setting("videoLink") : "";
    if (!link.empty()) engine::Application::OpenURL(link);
}

void StartMenu::ExitGame() {
    engine::Application::Quit();
}

void StartMenu::GoToLevelSelection() {
    SwapPanels(buttonParent, levelSelectionParent);
}
void StartMenu::GoToButtons() {
    SwapPanels(levelSelectionParent, buttonParent);
}
void StartMenu::GoToSandbox() {
    SwapPanels(buttonParent, sandboxParent);
}
void StartMenu::GoToButtonsSandbox() {
    SwapPanels(sandboxParent, buttonParent);
}

// The two halves run one after the other, so a swap takes twice animationDuration. incoming is
// copied because it may refer to a member of the menu, which can be gone when the callback runs.
// With an empty outgoing panel the incoming one never grows.
void StartMenu::SwapPanels(const Ref<Entity>& outgoing, const Ref<Entity>& incoming) {
    Click();
    Ref<StartMenu> self(this);
    Ref<Entity> next = incoming;
    Scale(outgoing, 0, animationDuration, [self, next] {
        if (self) self->Scale(next, 1, self->animationDuration);
    });
}

// A missing panel ends the chain: done is dropped, not called.
void StartMenu::Scale(const Ref<Entity>& panel, float to, float duration,
                      std::function<void()> done) {
    if (!panel) return;
    engine::Tween t = Tweens::Scale(panel->transform(), to, duration).SetEase(Ease::OutQuad);
    if (done) t.OnComplete(std::move(done));
}

}  // namespace game
