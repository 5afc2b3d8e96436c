/*
 * Runs the sandbox panel that stores the field's set-up in slot files or on the clipboard and
 * brings one back. Loading a slot and pasting a code both end in Use, which places a set-up of the
 * current scene at once. One of another scene is left in a static that outlives the scene, the
 * scene is changed, and the Update of the panel there places it once planning runs. Outcomes of
 * the player's actions go through Say.
 */
#include "game/battle/SetupPanel.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "engine/core/Clipboard.h"
#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/ui/Widgets.h"
#include "game/battle/BattleSystem.h"
#include "game/battle/RosterButtons.h"
#include "game/services/AudioManager.h"
#include "game/services/Database.h"

namespace game {

namespace {

// Scenes count from 1, so entry 0 is a filler. The range check in SceneName has to follow the
// length of this array.
constexpr const char* kSceneNames[] = {"", "Field", "House", "Street", "Night"};

const char* SceneName(int scene) {
    return scene >= 1 && scene <= 4 ? kSceneNames[scene] : "?";
}

// A set-up of another scene waits here while that scene loads; its panel places it.
std::optional<Setup>& Pending() {
    // Holds one set-up at most: asking for another before it is placed replaces it.
    static std::optional<Setup> pending;
    return pending;
}

}  // namespace

RAGTAG_REGISTER(SetupPanel);
void SetupPanel::Reflect(engine::ComponentBuilder<SetupPanel>& r) {
    r.field("battle", &SetupPanel::battle)
        .field("openButton", &SetupPanel::openButton)
        .field("panel", &SetupPanel::panel)
        .field("messageLabel", &SetupPanel::messageLabel)
        .field("slotLabels", &SetupPanel::slotLabels)
        .runtime("message", &SetupPanel::message_)
        .op("Open", &SetupPanel::Open)
        .op("Close", &SetupPanel::Close)
        .op("SaveSlot", &SetupPanel::SaveSlot)
        .op("LoadSlot", &SetupPanel::LoadSlot)
        .op("CopyCode", &SetupPanel::CopyCode)
        .op("PasteCode", &SetupPanel::PasteCode)
        .check([](const SetupPanel& p, engine::ContentCheck& c) {
            if (!p.battle) c.Fail("battle", "names no battle controller");
            if (!p.panel) c.Fail("panel", "names no panel");
            // Labels belong to slots by position, so the content must name one for each slot.
            if (p.slotLabels.size() != static_cast<std::size_t>(kSlots))
                c.Fail("slotLabels", "needs " + std::to_string(kSlots) + " labels");
        });
}

void SetupPanel::Start() {
    // Kept for the panel's whole life, so Update can tell a set-up meant for this scene from one
    // meant for the next.
    scene_ = Database::Instance()->currentSceneIndex;
    SetActive(panel, false);
    SetActive(openButton, false);
}

bool SetupPanel::IsOpen() const {
    return panel && panel->activeSelf();
}

void SetupPanel::Update() {
    const bool planning =
        battle && Database::Instance()->IsSandbox && battle->isPlacing && !battle->IsRoundFinished;
    // The scene it was asked in runs on until the frame's end: only the panel of the set-up's
    // own scene places it.
    if (planning && Pending() && Pending()->scene == scene_) {
        // Copied out and cleared before placing, so a refused set-up is not tried again on every
        // following frame.
        const Setup setup = *Pending();
        Pending().reset();
        std::string why;
        // Start left the panel closed in a newly loaded scene, so the refusal goes out through
        // AnimateText and not through Say.
        if (!battle->PlaceSetup(setup, &why))
            battle->AnimateText(why, 1.5f, 0.5f, "duck");
        else if (RosterButtons* roster = engine::FindObjectOfType<RosterButtons>())
            roster->Refresh();
    }
    if (!planning && IsOpen()) Close();
    // Set on every frame, so the button follows planning however it began or ended.
    SetActive(openButton, planning && !IsOpen());
}

void SetupPanel::Open() {
    if (!battle || !Database::Instance()->IsSandbox || !battle->isPlacing) return;
    AudioManager::Play("click");
    SetActive(panel, true);
    SetActive(openButton, false);
    // The slots are read from disk at each opening, so files changed since the last one are shown
    // as they are now.
    ShowSlots();
    // The empty text wipes what was said at an earlier opening.
    Say(SetupFolder().empty() ? "Set-ups cannot be kept: the game has no save folder" : "");
}

void SetupPanel::Close() {
    SetActive(panel, false);
    // Worked out afresh and not simply switched on, because Update also calls Close when the
    // planning has just ended.
    SetActive(openButton, battle && Database::Instance()->IsSandbox && battle->isPlacing &&
                              !battle->IsRoundFinished);
}

// The text is kept even without a label, so message() still answers.
void SetupPanel::Say(std::string text) {
    message_ = std::move(text);
    if (messageLabel) messageLabel->text = message_;
}

void SetupPanel::ShowSlots() {
    for (int slot = 1; slot <= kSlots; ++slot) {
        // Slot 1 is element 0; a list that is too short gives an empty reference, which is
        // skipped.
        const engine::Ref<engine::Label>& label =
            slotLabels.size() >= static_cast<std::size_t>(slot) ? slotLabels[slot - 1]
                                                                : engine::Ref<engine::Label>();
        if (!label) continue;
        const std::string path = SetupSlotPath(slot);
        Setup s;
        std::string why;
        std::string text = std::to_string(slot) + "  ";
        std::error_code ec;
        // No save folder and no file both read as "empty". A file that exists but fails to parse
        // is told apart, so the player knows the slot holds something before saving over it.
        if (path.empty() || !std::filesystem::exists(path, ec))
            text += "empty";
        else if (!ReadSetupFile(path, &s, &why))
            text += "cannot be read";
        else
            text += std::string(SceneName(s.scene)) + ": " + std::to_string(s.blue.size()) +
                    " blue, " + std::to_string(s.red.size()) + " red";
        label->text = text;
    }
}

void SetupPanel::SaveSlot(int slot) {
    if (!battle || slot < 1 || slot > kSlots) return;
    AudioManager::Play("click");
    const std::string path = SetupSlotPath(slot);
    if (path.empty()) return Say("Set-ups cannot be kept: the game has no save folder");
    const Setup setup = battle->CurrentSetup();
    // An empty field is refused before writing, so it cannot replace a stored set-up.
    if (setup.blue.empty() && setup.red.empty()) return Say("Place some units first");
    std::string why;
    if (!WriteSetupFile(path, setup, &why)) {
        // The full reason goes to stderr; the player gets the short line.
        std::fprintf(stderr, "ragtag: set-up not saved: %s\n", why.c_str());
        return Say("Could not save the set-up");
    }
    // Reads the slots back from disk, so the label shows what was really written.
    ShowSlots();
    Say("Saved in slot " + std::to_string(slot));
}

void SetupPanel::Use(const Setup& setup, const std::string& done) {
    if (setup.scene != Database::Instance()->currentSceneIndex) {
        // Checked against the roster now, so a refusal never leaves the scene it came from.
        std::vector<std::string> known = battle->RosterNames();
        // The set-up's own units count as known, since PlaceSetup adds them to the roster later.
        for (const CustomUnit& own : setup.custom) known.push_back(own.name);
        const std::vector<std::string> unknown = UnknownUnits(setup, known);
        if (!unknown.empty()) return Say(UnknownUnitsMessage(unknown));
        // Only names are checked up to here. The placing areas belong to the other scene, so
        // PlaceSetup tests the points once that scene runs, and `done` is not said on this path.
        Pending() = setup;
        Database::Instance()->ChangeScene(setup.scene);
        return;
    }
    std::string why;
    // A refusal leaves the panel open with its reason; only a success closes it.
    if (!battle->PlaceSetup(setup, &why)) return Say(why);
    // Units of the set-up's own may have joined the roster.
    if (RosterButtons* roster = engine::FindObjectOfType<RosterButtons>()) roster->Refresh();
    Say(done);
    Close();
}

void SetupPanel::LoadSlot(int slot) {
    if (!battle || slot < 1 || slot > kSlots) return;
    AudioManager::Play("click");
    const std::string path = SetupSlotPath(slot);
    Setup setup;
    std::string why;
    if (path.empty()) return Say("Set-ups cannot be kept: the game has no save folder");
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return Say("Slot " + std::to_string(slot) + " is empty");
    if (!ReadSetupFile(path, &setup, &why)) {
        // A damaged slot is named on stderr and left as it is for the player to look at.
        std::fprintf(stderr, "ragtag: set-up not loaded: %s\n", why.c_str());
        return Say("The set-up in slot " + std::to_string(slot) + " cannot be read");
    }
    Use(setup, "Loaded slot " + std::to_string(slot));
}

void SetupPanel::CopyCode() {
    if (!battle) return;
    AudioManager::Play("click");
    const Setup setup = battle->CurrentSetup();
    if (setup.blue.empty() && setup.red.empty()) return Say("Place some units first");
    Say(engine::Clipboard::SetText(SetupCode(setup)) ? "Code copied" : "Could not copy the code");
}

void SetupPanel::PasteCode() {
    if (!battle) return;
    AudioManager::Play("click");
    Setup setup;
    std::string why;
    // The reader words its refusals for the player, so they are shown unchanged.
    if (!ReadSetupCode(engine::Clipboard::GetText(), &setup, &why)) return Say(why);
    Use(setup, "Code pasted");
}

}  // namespace game
