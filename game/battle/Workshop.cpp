/*
 * Lets the player build a custom unit in the sandbox's planning phase and keep it as a file and a
 * roster entry. The whole draft lives in unit_: the Next and Step methods and the name field
 * change it, and Show copies it to the widgets. Saved units are read back from their folder
 * whenever they are needed, so the files decide which names count as saved. Save and Delete run
 * their checks first, then touch the file, then the battle's roster, and refresh the roster
 * buttons last. Say reports each outcome.
 */
#include "game/battle/Workshop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/Content.h"
#include "engine/core/Entity.h"
#include "engine/ui/Widgets.h"
#include "game/battle/BattleSystem.h"
#include "game/battle/RosterButtons.h"
#include "game/services/AudioManager.h"
#include "game/services/Database.h"
#include "game/units/Movement.h"
#include "game/weapons/WeaponParent.h"

namespace game {

namespace {

// The nearest value on the workshop's steps.
int OnSteps(float v, int min, int max, int step) {
    // Rounds to whole steps counted from min, then clamps. With min 10, max 500 and step 10, a
    // value of 47 is 3.7 steps up, rounds to 4 and gives 50.
    const int n = static_cast<int>(std::lround((v - static_cast<float>(min)) / step));
    return std::clamp(min + n * step, min, max);
}

}  // namespace

RAGTAG_REGISTER(Workshop);
void Workshop::Reflect(engine::ComponentBuilder<Workshop>& r) {
    r.field("battle", &Workshop::battle)
        .field("roster", &Workshop::roster)
        .field("openButton", &Workshop::openButton)
        .field("panel", &Workshop::panel)
        .field("messageLabel", &Workshop::messageLabel)
        .field("preview", &Workshop::preview)
        .field("baseLabel", &Workshop::baseLabel)
        .field("nameLabel", &Workshop::nameLabel)
        .field("accentLabel", &Workshop::accentLabel)
        .field("healthLabel", &Workshop::healthLabel)
        .field("damageLabel", &Workshop::damageLabel)
        .field("speedLabel", &Workshop::speedLabel)
        .field("priceLabel", &Workshop::priceLabel)
        .field("accentSwatch", &Workshop::accentSwatch)
        .field("nameField", &Workshop::nameField)
        .runtime("message", &Workshop::message_)
        .op("Open", &Workshop::Open)
        .op("Close", &Workshop::Close)
        .op("NextBase", &Workshop::NextBase)
        .op("NextName", &Workshop::NextName)
        .op("NextAccent", &Workshop::NextAccent)
        .op("StepHealth", &Workshop::StepHealth)
        .op("StepDamage", &Workshop::StepDamage)
        .op("StepSpeed", &Workshop::StepSpeed)
        .op("StepPrice", &Workshop::StepPrice)
        .op("Save", &Workshop::Save)
        .op("Delete", &Workshop::Delete)
        .check([](const Workshop& w, engine::ContentCheck& c) {
            // Without a battle Open returns at once, and without a panel IsOpen stays false. The
            // labels, the name field, the swatch and the preview may be left out, as they are
            // tested before use.
            if (!w.battle) c.Fail("battle", "names no battle controller");
            if (!w.panel) c.Fail("panel", "names no panel");
        });
}

void Workshop::Start() {
    SetActive(panel, false);
    SetActive(openButton, false);
    if (nameField) {
        // The listeners hold a Ref and test it at each call instead of capturing a bare this.
        engine::Ref<Workshop> self = this;
        nameField->AddChangeListener([self] {
            if (self && self->nameField) self->NameTyped(self->nameField->text());
        });
        nameField->AddFinishListener([self] {
            if (self) self->NameFinished();
        });
    }
}

// The panel's own active flag is the only record of being open, so there is no second flag to keep
// in step.
bool Workshop::IsOpen() const {
    return panel && panel->activeSelf();
}

// Checked each frame, so the workshop closes by itself when the fight starts or the sandbox is
// left, whatever caused it.
void Workshop::Update() {
    const bool planning =
        battle && Database::Instance()->IsSandbox && battle->isPlacing && !battle->IsRoundFinished;
    if (!planning && IsOpen()) Close();
    SetActive(openButton, planning && !IsOpen());
}

void Workshop::Open() {
    if (!battle || !Database::Instance()->IsSandbox || !battle->isPlacing) return;
    AudioManager::Play("click");
    SetActive(panel, true);
    SetActive(openButton, false);
    const std::vector<std::string> bases = battle->BaseNames();
    // The draft outlives Close, so reopening goes on with the same values. Only a missing base, or
    // one the battle no longer lists, starts again from the first base.
    if (unit_.base.empty() || std::find(bases.begin(), bases.end(), unit_.base) == bases.end()) {
        unit_.base = bases.empty() ? "" : bases.front();
        TakeBaseValues();
    }
    if (unit_.name.empty()) {
        // A name not yet taken by a saved unit, so that a first Save adds a unit.
        const std::vector<CustomUnit> saved = Saved();
        for (const std::string& n : CustomLimits::SuggestedNames())
            if (std::none_of(saved.begin(), saved.end(),
                             [&n](const CustomUnit& u) { return u.name == n; })) {
                unit_.name = n;
                break;
            }
        // With every suggestion already saved, the draft takes the first one's name, and a Save
        // then replaces that unit. The list of suggestions must not be empty.
        if (unit_.name.empty()) unit_.name = CustomLimits::SuggestedNames().front();
    }
    // The panel still opens without a folder and the draft can be changed; Save refuses with the
    // same message.
    Say(CustomUnitFolder().empty() ? "Units cannot be kept: the game has no save folder" : "");
    Show();
}

void Workshop::Close() {
    SetActive(panel, false);
    // Set here as well as in Update, so the button is right at once and not a frame later.
    SetActive(openButton, battle && Database::Instance()->IsSandbox && battle->isPlacing &&
                              !battle->IsRoundFinished);
}

// The text is kept in message_ even when there is no label to show it.
void Workshop::Say(std::string text) {
    message_ = std::move(text);
    if (messageLabel) messageLabel->text = message_;
}

// Reads the folder on each call and keeps no copy, so a Save or Delete shows in the next call.
// Without a battle the list is empty.
std::vector<CustomUnit> Workshop::Saved() const {
    if (!battle) return {};
    return ReadCustomUnitFolder(CustomUnitFolder(), battle->BaseNames(), nullptr);
}

// Saved names come first, then the suggestions not among them, so a suggestion that is also saved
// appears once.
std::vector<std::string> Workshop::Names() const {
    std::vector<std::string> names;
    for (const CustomUnit& u : Saved()) names.push_back(u.name);
    for (const std::string& n : CustomLimits::SuggestedNames())
        if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    return names;
}

// Overwrites the four numbers from the base's template and leaves name and accent alone. If the
// template or its Movement is missing, the draft keeps the numbers it had.
void Workshop::TakeBaseValues() {
    const engine::Template* t = engine::Resources::Load("units/" + unit_.base);
    const Movement* m = t ? t->root().GetComponent<Movement>() : nullptr;
    if (!m) return;
    using L = CustomLimits;
    unit_.health = OnSteps(m->health, L::kMinHealth, L::kMaxHealth, L::kHealthStep);
    unit_.speed = OnSteps(m->moveSpeed, L::kMinSpeed, L::kMaxSpeed, L::kSpeedStep);
    unit_.price = OnSteps(m->price, L::kMinPrice, L::kMaxPrice, L::kPriceStep);
    // A base without a weapon script starts from 20 damage.
    unit_.damage = OnSteps(m->weaponScript ? m->weaponScript->weaponDamage : 20.0f, L::kMinDamage,
                           L::kMaxDamage, L::kDamageStep);
}

void Workshop::NextBase(int by) {
    if (!battle) return;
    AudioManager::Play("click");
    const std::vector<std::string> bases = battle->BaseNames();
    if (bases.empty()) return;
    const auto at = std::find(bases.begin(), bases.end(), unit_.base) - bases.begin();
    const auto n = static_cast<long>(bases.size());
    // Only the sign of by counts. In C++ the remainder of a negative number is negative, so n is
    // added before the second remainder: with 3 bases, one back from index 0 gives -1, then 2, the
    // last. The name and accent pickers wrap the same way.
    unit_.base = bases[static_cast<std::size_t>(((at + (by < 0 ? -1 : 1)) % n + n) % n)];
    // A new base replaces health, damage, speed and price, including any the player had stepped.
    TakeBaseValues();
    Say("");
    Show();
}

void Workshop::NextName(int by) {
    AudioManager::Play("click");
    const std::vector<std::string> names = Names();
    auto at = std::find(names.begin(), names.end(), unit_.name) - names.begin();
    const auto n = static_cast<long>(names.size());
    // A typed name of no list: the list starts at its first name (or, backwards, its last).
    if (at == n) at = by < 0 ? 0 : -1;
    unit_.name = names[static_cast<std::size_t>(((at + (by < 0 ? -1 : 1)) % n + n) % n)];
    // Cleared before LoadSaved, which may put its own message there; the other way round that
    // message would be lost.
    Say("");
    LoadSaved();
    Show();
}

void Workshop::LoadSaved() {
    // A saved unit's name brings its values, to change or delete it.
    for (const CustomUnit& u : Saved())
        if (u.name == unit_.name) {
            // Takes over the whole saved unit, base and accent included. For a name that is not
            // saved the draft keeps its values under the new name.
            unit_ = u;
            Say("Your " + u.name + ": change it and Save, or Delete it");
        }
}

void Workshop::NameTyped(const std::string& name) {
    unit_.name = name;
    // An allowed name gives an empty problem, which clears the previous message. Show is not
    // needed, as the field already holds the typed text.
    Say(CustomNameProblem(name, battle ? battle->BaseNames() : std::vector<std::string>{}));
}

void Workshop::NameFinished() {
    if (nameField) unit_.name = nameField->text();
    const std::string problem =
        CustomNameProblem(unit_.name, battle ? battle->BaseNames() : std::vector<std::string>{});
    Say(problem);
    // Typing changes the name alone (a pick brings a saved unit's values instead).
    const std::vector<CustomUnit> saved = Saved();
    // Runs after the problem was said, so this message replaces only an empty one.
    if (problem.empty() && std::any_of(saved.begin(), saved.end(), [this](const CustomUnit& u) {
            return u.name == unit_.name;
        }))
        Say("Your " + unit_.name + " is saved: Save replaces it, Delete removes it");
    Show();
}

void Workshop::NextAccent(int by) {
    AudioManager::Play("click");
    const auto& accents = CustomLimits::Accents();
    long at = 0;
    // An accent that is not in the list counts as the first, so a step forward from it takes the
    // second.
    for (std::size_t i = 0; i < accents.size(); ++i)
        if (unit_.accent == accents[i].name) at = static_cast<long>(i);
    const auto n = static_cast<long>(accents.size());
    unit_.accent = accents[static_cast<std::size_t>(((at + (by < 0 ? -1 : 1)) % n + n) % n)].name;
    Show();
}

// The member pointer lets the four Step operations share one body. Only the sign of by counts, and
// the clamp holds the value at its limits: at max, a step up changes nothing.
void Workshop::Step(int CustomUnit::*field, int min, int max, int step, int by) {
    AudioManager::Play("click");
    unit_.*field = std::clamp(unit_.*field + (by < 0 ? -step : step), min, max);
    Show();
}

void Workshop::StepHealth(int by) {
    using L = CustomLimits;
    Step(&CustomUnit::health, L::kMinHealth, L::kMaxHealth, L::kHealthStep, by);
}
void Workshop::StepDamage(int by) {
    using L = CustomLimits;
    Step(&CustomUnit::damage, L::kMinDamage, L::kMaxDamage, L::kDamageStep, by);
}
void Workshop::StepSpeed(int by) {
    using L = CustomLimits;
    Step(&CustomUnit::speed, L::kMinSpeed, L::kMaxSpeed, L::kSpeedStep, by);
}
void Workshop::StepPrice(int by) {
    using L = CustomLimits;
    Step(&CustomUnit::price, L::kMinPrice, L::kMaxPrice, L::kPriceStep, by);
}

void Workshop::Show() {
    auto set = [](const engine::Ref<engine::Label>& l, std::string text) {
        if (l) l->text = std::move(text);
    };
    set(baseLabel, unit_.base);
    // A focused field is left alone, so a refresh does not overwrite what the player is typing.
    // The plain name label is used only where there is no field.
    if (nameField && !nameField->focused())
        nameField->SetText(unit_.name);
    else if (!nameField)
        set(nameLabel, unit_.name);
    set(accentLabel, unit_.accent);
    set(healthLabel, "Health " + std::to_string(unit_.health));
    set(damageLabel, "Damage " + std::to_string(unit_.damage));
    set(speedLabel, "Speed " + std::to_string(unit_.speed));
    set(priceLabel, "Price " + std::to_string(unit_.price));
    // An accent without a match leaves the swatch in its earlier colour.
    for (const CustomLimits::Accent& a : CustomLimits::Accents())
        if (accentSwatch && unit_.accent == a.name) accentSwatch->color = {a.r, a.g, a.b, 1};
    if (preview) {
        // The picture shows the look only (base and accent), as the unit's card does.
        const engine::Template* t = CustomUnitLook(unit_);
        // The picture is set to -1 when no look can be made for the draft.
        preview->picture = t ? UnitPicture({t, t->path()}) : -1;
    }
}

void Workshop::Save() {
    if (!battle) return;
    AudioManager::Play("click");
    const std::string folder = CustomUnitFolder();
    if (folder.empty()) return Say("Units cannot be kept: the game has no save folder");
    std::string why;
    // A typed name is the file's name: only one the rule allows goes on.
    const std::string problem = CustomNameProblem(unit_.name, battle->BaseNames());
    if (!problem.empty()) return Say("Cannot save: " + problem);
    if (!CheckCustomUnit(unit_, battle->BaseNames(), "", &why)) return Say("Cannot save: " + why);
    // A negative index means the name is not in the roster yet. A listed name for which CustomAt
    // gives null is not a custom unit and cannot be replaced; this test also guards the
    // dereference below.
    const int placedIndex = battle->RosterIndexOf(unit_.name);
    if (placedIndex >= 0 && !battle->CustomAt(placedIndex)) return Say("That name is taken");
    // Units on the field keep the values they were placed with; a set-up of the field must
    // not then name other values for them.
    if (placedIndex >= 0 && !(*battle->CustomAt(placedIndex) == unit_)) {
        const Setup field = battle->CurrentSetup();
        for (const auto* side : {&field.blue, &field.red})
            for (const SetupUnit& u : *side)
                if (u.unit == unit_.name)
                    return Say("Take your " + unit_.name + " units off the field first");
    }
    // The file is written before the roster changes, so a failed write leaves the roster as it
    // was.
    if (!WriteCustomUnitFile(folder, unit_, &why)) {
        std::fprintf(stderr, "ragtag: unit not saved: %s\n", why.c_str());
        return Say("Could not save the unit");
    }
    // The file stays on disk in this case, and the roster buttons are not refreshed.
    if (battle->AddCustomUnit(unit_) < 0) return Say("Saved, but it cannot be built");
    if (roster) roster->Refresh();
    Say("Saved " + unit_.name + ": it is in the roster");
}

void Workshop::Delete() {
    AudioManager::Play("click");
    const std::vector<CustomUnit> saved = Saved();
    // Only the name decides what is deleted; the draft's other values may differ from the saved
    // ones.
    if (std::none_of(saved.begin(), saved.end(),
                     [this](const CustomUnit& u) { return u.name == unit_.name; }))
        return Say(unit_.name + " is not one of your saved units");
    // Units of it on the field would stand for a unit that is gone: they go first.
    if (battle)
        for (const PlacedUnit& p : battle->PlacedUnits())
            if (battle->CustomAt(p.rosterIndex) &&
                battle->CustomAt(p.rosterIndex)->name == unit_.name)
                return Say("Take your " + unit_.name + " units off the field first");
    std::string why;
    // The file goes first, so if that fails the unit also stays in the roster.
    if (!DeleteCustomUnitFile(CustomUnitFolder(), unit_.name, &why)) {
        std::fprintf(stderr, "ragtag: unit not deleted: %s\n", why.c_str());
        return Say("Could not delete the unit");
    }
    if (battle && battle->CustomAt(battle->RosterIndexOf(unit_.name)))
        battle->RemoveCustomUnit(unit_.name, nullptr);
    if (roster) roster->Refresh();
    // The draft itself is kept, so pressing Save afterwards can bring the unit back.
    Say("Deleted " + unit_.name + ": it has left the roster");
}

}  // namespace game
