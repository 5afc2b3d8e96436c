#pragma once
// The sandbox workshop: a unit of the player's own made from one of the roster's, its values
// chosen by buttons, its name typed or picked from a short list (a phone may show no
// keyboard), seen in a preview, saved beside the save and put in the roster at once, or
// deleted.
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "game/battle/CustomUnits.h"

namespace engine {
class Entity;
class Image;
class Label;
class TextField;
}  // namespace engine

namespace game {

class BattleSystem;
class RosterButtons;

class Workshop : public engine::Component {
    RAGTAG_COMPONENT(Workshop)
public:
    // The open button shows during a sandbox round's planning only; the panel closes when the
    // planning ends.
    void Start() override;
    void Update() override;

    void Open();
    void Close();
    // Each by one place or step, `by` +1 or -1; the values stay in CustomLimits' bounds.
    void NextBase(int by);
    void NextName(int by);  // the player's saved units first (chosen: its values load), then
                            // the names the game suggests
    // A name typed in the name field: while typing, the message says why it cannot be a
    // unit's, and once finished whether a saved unit has it. The other values stay.
    void NameTyped(const std::string& name);
    void NameFinished();
    void NextAccent(int by);
    void StepHealth(int by);
    void StepDamage(int by);
    void StepSpeed(int by);
    void StepPrice(int by);
    void Save();  // written, and in the roster from now on
    // The saved unit of this name, out of the roster at once; refused while units of it
    // stand on the field.
    void Delete();

    bool IsOpen() const;
    const CustomUnit& unit() const { return unit_; }
    const std::string& message() const { return message_; }

    engine::Ref<BattleSystem> battle;
    engine::Ref<RosterButtons> roster;
    engine::Ref<engine::Entity> openButton;
    engine::Ref<engine::Entity> panel;
    engine::Ref<engine::Label> messageLabel;
    engine::Ref<engine::Image> preview;  // sprite "picture"
    engine::Ref<engine::Label> baseLabel, nameLabel, accentLabel, healthLabel, damageLabel,
        speedLabel, priceLabel;
    engine::Ref<engine::Image> accentSwatch;   // wears the accent colour
    engine::Ref<engine::TextField> nameField;  // optional: the name typed (shows in nameLabel)

private:
    void Say(std::string text);
    void LoadSaved();  // the saved unit of unit_'s name, if there is one
    void Show();
    void Step(int CustomUnit::*field, int min, int max, int step, int by);
    // The base unit's own values, within the bounds.
    void TakeBaseValues();
    std::vector<std::string> Names() const;
    std::vector<CustomUnit> Saved() const;

    CustomUnit unit_;
    std::string message_;
};

}  // namespace game
