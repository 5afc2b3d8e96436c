#pragma once
#include <functional>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/tween/Tween.h"
#include "engine/ui/Widgets.h"

namespace game {

// The main menu (scene 0). At its start it readies the saved state for a new choice of mode,
// sets the advertising up once per run, builds the level buttons from the saved progress,
// applies the saved settings, shows the high score, starts the music and slides the title in.
// Its operations are bound to the menu's buttons by name: they swap the visible panel and
// enter the campaign, sandbox or endless mode through Database.
//
// StartMenu.cpp: start-up, level selection, sandbox and endless entry, the panel swap.
// Settings.cpp: the settings and tutorial panels and the start-up application of the settings.
class StartMenu : public engine::Component {
    RAGTAG_COMPONENT(StartMenu)
public:
    // Campaign levels are 0-based; 25 levels play in four battle scenes.
    static constexpr int LEVEL_COUNT = 25;
    // The battle scene of a level index, or -1 when it has none (negative or 25 and beyond).
    static int SceneOfLevel(int levelIndex);

    engine::Ref<engine::Entity> titleTopParent;
    engine::Ref<engine::Entity> titleBotParent;
    float gap = 350;

    engine::Ref<engine::Entity> buttonParent;
    engine::Ref<engine::Entity> levelSelectionParent;
    engine::Ref<engine::Entity> sandboxParent;
    // Element i is the button of level index i: an Image, a Button, a Label on its first child.
    std::vector<engine::Ref<engine::Entity>> levelSelections;
    engine::Ref<engine::Label> highscoreText;

    engine::Ref<engine::Entity> SettingsPanel;
    engine::Ref<engine::Entity> checkedBGM;         // shown while music is off
    engine::Ref<engine::Entity> checkedSFX;         // shown while effects are off
    engine::Ref<engine::Entity> checkedSlowMotion;  // shown while the last blow plays at 1
    engine::Ref<engine::Image> potatoImg;
    engine::Ref<engine::Image> mediumImg;
    engine::Ref<engine::Image> highImg;
    // The render-quality assets: the renderer's quality level each button makes active.
    int potatoQuality = 0;
    int mediumQuality = 1;
    int highQuality = 2;
    engine::Ref<engine::Entity> tutorialPanel;
    engine::Ref<engine::Entity> mobilePanel;  // the touch-screen page
    engine::Ref<engine::Entity> pcPanel;      // the keyboard-and-mouse page; content shows it

    void Start() override;

    // Main buttons, level selection, sandbox selection, endless.
    void GoToLevelSelection();
    void GoToButtons();
    void ContinueLastLevel();
    void GoToEndless();
    void GoToSandbox();
    void GoToButtonsSandbox();
    void GoToSandboxLevels(int x);
    void OpenVeko();
    void ExitGame();
    // The handler every level button runs with its own index.
    void SelectLevel(int levelIndex);

    // Settings and tutorial (Settings.cpp).
    void GoToSettings();
    void GoToButtonsSettings();
    void ChangeQuality(int x);
    void MuteBGM();
    void MuteSFX();
    void ToggleSlowMotion();
    void GoToTutorial();
    void GoToButtonsTutorial();

private:
    float originalTopParent = 0;
    float originalBotParent = 0;
    float animationDuration = 0.25f;
    engine::Color disabledButtonColor{200 / 255.0f, 200 / 255.0f, 200 / 255.0f, 1};

    void BuildLevelButtons();
    void SetUpAds();
    // Start-up step 7: the tutorial's touch page and the saved settings (Settings.cpp).
    void ApplySavedSettings();
    // Makes the quality's asset active and tints the three buttons; other values do nothing.
    void ApplyQuality(int x);
    // "click", then the outgoing panel shrinks and the incoming one grows.
    void SwapPanels(const engine::Ref<engine::Entity>& outgoing,
                    const engine::Ref<engine::Entity>& incoming);
    void Scale(const engine::Ref<engine::Entity>& panel, float to, float duration,
               std::function<void()> done = {});
};

}  // namespace game
