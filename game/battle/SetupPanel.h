#pragma once
// The sandbox's set-ups panel: five slots kept beside the save, each saved from or loaded onto
// the field, and the field's set-up copied or pasted as a text code through the clipboard.
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "game/battle/Setups.h"

namespace engine {
class Entity;
class Label;
}  // namespace engine

namespace game {

class BattleSystem;

class SetupPanel : public engine::Component {
    RAGTAG_COMPONENT(SetupPanel)
public:
    static constexpr int kSlots = 5;

    void Start() override;
    // The open button shows during a sandbox round's planning only; the panel closes when the
    // planning ends.
    void Update() override;

    void Open();
    void Close();
    void SaveSlot(int slot);  // 1 to kSlots
    void LoadSlot(int slot);
    void CopyCode();
    void PasteCode();

    bool IsOpen() const;
    // What the panel said last ("Saved in slot 2", a refusal), also on its message line.
    const std::string& message() const { return message_; }

    engine::Ref<BattleSystem> battle;
    engine::Ref<engine::Entity> openButton;  // shown in sandbox planning
    engine::Ref<engine::Entity> panel;       // the panel with its blocker under it
    engine::Ref<engine::Label> messageLabel;
    // One label per slot, "1  Field: 12 blue, 10 red" or "1  empty".
    std::vector<engine::Ref<engine::Label>> slotLabels;

private:
    void Say(std::string text);
    void ShowSlots();
    // Places a set-up; one of another scene is carried into that scene and placed there.
    void Use(const Setup& setup, const std::string& done);

    std::string message_;
    int scene_ = 0;  // the battle scene this panel belongs to
};

}  // namespace game
