/*
 * Turns a player's own unit from a small JSON file into a roster entry for battle. Text is parsed
 * and checked into a CustomUnit, whose values are laid over a clone of one of the game's units,
 * and the result is kept as a template under a path made from those values. BattleSystem holds
 * these units behind its own, starting at index ownRoster, in vectors that must stay in step.
 * ownRoster therefore has to be set while _prefabs still holds the game's own units alone.
 * Problems come back as message strings, and a bad file costs only that one unit.
 */
#include "game/battle/CustomUnits.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "engine/core/Content.h"
#include "engine/core/Entity.h"
#include "engine/core/FileRead.h"
#include "engine/core/FileWrite.h"
#include "engine/core/Prefs.h"
#include "engine/render/MeshRenderer.h"
#include "game/battle/BattleSystem.h"
#include "game/units/Movement.h"
#include "game/units/UnitInfo.h"
#include "game/weapons/WeaponParent.h"

namespace game {

namespace {

using engine::Json;
namespace fs = std::filesystem;

// Written by CustomUnitText and demanded by ReadCustomUnitJson, whose message spells the number
// out. It is also part of the text that is hashed for template paths.
constexpr int kFileFormat = 1;

// Builds "file: place: why" and returns false, so a check can fail in one return statement. An
// empty place is shown as the root: "a.json", "" and "expected a string" give "a.json: /: expected
// a string". An empty file name is dropped with its colon, and a null error is allowed.
bool Fail(std::string* error, const std::string& file, const std::string& at,
          const std::string& why) {
    if (error) *error = (file.empty() ? "" : file + ": ") + (at.empty() ? "/" : at) + ": " + why;
    return false;
}

// The name becomes a file name by having ".json" added, so dots and slashes must stay out: with
// them a name could point outside the units folder. The cast to unsigned char is needed because
// isalpha and isalnum are undefined for negative char values.
bool NameIsSafe(const std::string& name) {
    if (name.empty() || name.size() > CustomLimits::kMaxNameChars) return false;
    if (!std::isalpha(static_cast<unsigned char>(name.front()))) return false;
    if (name.back() == ' ') return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '-')) return false;
    return true;
}

const CustomLimits::Accent* FindAccent(const std::string& name) {
    for (const CustomLimits::Accent& a : CustomLimits::Accents())
        if (name == a.name) return &a;
    return nullptr;
}

std::string AccentList() {
    std::string s;
    for (const CustomLimits::Accent& a : CustomLimits::Accents())
        s += std::string(s.empty() ? "" : ", ") + a.name;
    return s;
}

}  // namespace

// Returns the first problem as a sentence for the player, or an empty string when the name will
// do. The rules are those of NameIsSafe taken one by one, plus the clash with the game's own
// names; the last line catches a rule that is added there and not here.
std::string CustomNameProblem(const std::string& name, const std::vector<std::string>& bases) {
    if (name.empty()) return "A name needs at least one letter";
    if (!std::isalpha(static_cast<unsigned char>(name.front())))
        return "A name starts with a letter";
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '-'))
            return "A name takes letters, digits, spaces and '-' only";
    if (name.size() > CustomLimits::kMaxNameChars)
        return "A name has at most " + std::to_string(CustomLimits::kMaxNameChars) + " characters";
    if (name.back() == ' ') return "A name does not end with a space";
    if (std::find(bases.begin(), bases.end(), name) != bases.end())
        return name + " is one of the game's own units";
    return NameIsSafe(name) ? "" : "That name cannot be a unit's";
}

namespace {

// Ties a JSON key to the CustomUnit field it fills and to the values allowed there.
// ReadCustomUnitJson looks keys up in this table and CheckCustomUnit walks it, but a new number
// also has to be added to CustomUnitText, the required keys and the unknown-key message.
struct Bound {
    const char* key;
    int CustomUnit::*field;
    int min, max, step;
};
constexpr Bound kBounds[] = {
    {"health", &CustomUnit::health, CustomLimits::kMinHealth, CustomLimits::kMaxHealth,
     CustomLimits::kHealthStep},
    {"damage", &CustomUnit::damage, CustomLimits::kMinDamage, CustomLimits::kMaxDamage,
     CustomLimits::kDamageStep},
    {"speed", &CustomUnit::speed, CustomLimits::kMinSpeed, CustomLimits::kMaxSpeed,
     CustomLimits::kSpeedStep},
    {"price", &CustomUnit::price, CustomLimits::kMinPrice, CustomLimits::kMaxPrice,
     CustomLimits::kPriceStep},
};

// Each byte is mixed in by xor and then a multiplication that wraps at 64 bits, which is well
// defined for unsigned numbers. Equal texts give equal results, and CustomUnitTemplate relies on
// that to find a template again.
std::uint64_t Fnv1a(const std::string& s) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}

}  // namespace

// The list is a function static, built on first use and never changed, so the pointers FindAccent
// hands out stay valid after it returns.
const std::vector<CustomLimits::Accent>& CustomLimits::Accents() {
    static const std::vector<Accent> accents = {
        {"gold", 0.95f, 0.75f, 0.15f},  {"teal", 0.1f, 0.7f, 0.65f},
        {"violet", 0.6f, 0.3f, 0.85f},  {"lime", 0.55f, 0.9f, 0.2f},
        {"orange", 0.95f, 0.45f, 0.1f}, {"white", 0.95f, 0.95f, 0.95f},
        {"black", 0.08f, 0.08f, 0.1f},  {"pink", 0.95f, 0.45f, 0.7f},
    };
    return accents;
}

const std::vector<std::string>& CustomLimits::SuggestedNames() {
    static const std::vector<std::string> names = {
        "Champion", "Rascal",  "Brute",  "Knight",   "Rookie",  "Veteran",
        "Ace",      "Bruiser", "Warden", "Scrapper", "Duelist", "Hero",
    };
    return names;
}

// Serves both as the file's contents and as the key of the unit's template, so the order and
// spacing are fixed here by hand. Strings go through Json's dump to be quoted and escaped. Any
// field left out would let two different units share one template.
std::string CustomUnitText(const CustomUnit& u) {
    return "{\n  \"format\": " + std::to_string(kFileFormat) +
           ",\n  \"base\": " + Json(u.base).dump() + ",\n  \"name\": " + Json(u.name).dump() +
           ",\n  \"health\": " + std::to_string(u.health) +
           ",\n  \"damage\": " + std::to_string(u.damage) +
           ",\n  \"speed\": " + std::to_string(u.speed) +
           ",\n  \"price\": " + std::to_string(u.price) +
           ",\n  \"accent\": " + Json(u.accent).dump() + "\n}\n";
}

// Checks a whole unit and stops at the first fault, naming its place under `at`. With an empty
// `bases` the base is checked for length only, and a name that belongs to one of the game's units
// is not noticed.
bool CheckCustomUnit(const CustomUnit& u, const std::vector<std::string>& bases,
                     const std::string& at, std::string* error) {
    if (!bases.empty() && std::find(bases.begin(), bases.end(), u.base) == bases.end())
        return Fail(error, "", at + "/base",
                    "no unit " + engine::QuoteForMessage(u.base, 24) + " to build from");
    if (u.base.empty() || u.base.size() > 64)
        return Fail(error, "", at + "/base", "expected a unit's name");
    if (!NameIsSafe(u.name))
        return Fail(error, "", at + "/name",
                    "expected 1 to 16 letters, digits, spaces or '-', from a letter");
    if (std::find(bases.begin(), bases.end(), u.name) != bases.end())
        return Fail(error, "", at + "/name",
                    engine::QuoteForMessage(u.name) + " is one of the game's own units");
    for (const Bound& b : kBounds) {
        // The step is counted from the minimum, not from zero. With a range of 10 to 100 in steps
        // of 5, 25 passes because 15 % 5 is 0, while 27 fails because 17 % 5 is 2. The range is
        // tested first, so the remainder is never taken of a negative number.
        const int v = u.*b.field;
        if (v < b.min || v > b.max || (v - b.min) % b.step != 0)
            return Fail(error, "", at + "/" + b.key,
                        "expected " + std::to_string(b.min) + " to " + std::to_string(b.max) +
                            " in steps of " + std::to_string(b.step));
    }
    if (!FindAccent(u.accent))
        return Fail(error, "", at + "/accent", "expected one of " + AccentList());
    return true;
}

// Reads into a local unit and moves it to `out` only at the end, so a failure leaves the caller's
// unit as it was. Unknown keys are errors, and so is "format" when withFormat is false.
bool ReadCustomUnitJson(const Json& e, const std::string& file, const std::string& at,
                        bool withFormat, const std::vector<std::string>& bases, CustomUnit* out,
                        std::string* error) {
    if (!e.is_object())
        return Fail(error, file, at, "expected a unit ({\"base\": ..., \"name\": ..., ...})");
    CustomUnit u;
    for (const auto& [key, value] : e.items()) {
        const std::string here = at + "/" + engine::QuoteForMessage(key, 24);
        if (key == "format" && withFormat) {
            if (!value.is_number_integer() || value.get<long long>() != kFileFormat)
                return Fail(error, file, here,
                            "expected format 1 (a unit from another version of the game?)");
        } else if (key == "base" || key == "name" || key == "accent") {
            if (!value.is_string()) return Fail(error, file, here, "expected a string");
            (key == "base" ? u.base : key == "name" ? u.name : u.accent) = value.get<std::string>();
        } else {
            const Bound* bound = nullptr;
            for (const Bound& b : kBounds)
                if (key == b.key) bound = &b;
            if (!bound)
                return Fail(error, file, here,
                            std::string("unknown key (") + (withFormat ? "format, " : "") +
                                "base, name, health, damage, speed, price and accent are known)");
            if (!value.is_number_integer())
                return Fail(error, file, here, "expected a whole number");
            const long long v = value.get<long long>();
            // Clamped while still 64 bits wide, because a plain narrowing could turn a huge number
            // into an ordinary one: 4294967396 would become 100 in a 32-bit int. Here it becomes
            // 1000000 and goes on to the range check as a large value.
            u.*bound->field = v < -1000000 ? -1000000 : v > 1000000 ? 1000000 : static_cast<int>(v);
        }
    }
    const char* required[] = {"format", "base",  "name",  "health",
                              "damage", "speed", "price", "accent"};
    // A key that never appeared would leave the default value in the unit without a word, so each
    // one is asked for by name.
    for (const char* key : required) {
        if (!withFormat && std::string(key) == "format") continue;
        if (!e.contains(key))
            return Fail(error, file, at, std::string("\"") + key + "\" is missing");
    }
    // CheckCustomUnit knows no file name and starts its message at the place, so the file is put
    // in front here.
    std::string why;
    if (!CheckCustomUnit(u, bases, at, &why)) {
        if (error) *error = (file.empty() ? "" : file + ": ") + why;
        return false;
    }
    *out = std::move(u);
    return true;
}

// For a text that is one whole unit: the place starts empty, so messages read "/health" and the
// like, and the "format" key is required.
bool ReadCustomUnitText(const std::string& text, const std::string& file,
                        const std::vector<std::string>& bases, CustomUnit* out,
                        std::string* error) {
    Json doc;
    engine::JsonFault fault;
    if (!engine::ParseJsonText(text, true, &doc, &fault)) {
        if (error) *error = engine::JsonFaultMessage(file, fault);
        return false;
    }
    return ReadCustomUnitJson(doc, file, "", true, bases, out, error);
}

// The units live beside the save file, in "units". Without a save path the result is empty, which
// the functions below take to mean that there is no folder: nothing is read, and writing and
// deleting are refused.
std::string CustomUnitFolder() {
    const std::string& save = engine::Prefs::Store().path();
    if (save.empty()) return {};
    return (fs::path(save).parent_path() / "units").string();
}

std::string CustomUnitPath(const std::string& name) {
    const std::string folder = CustomUnitFolder();
    if (folder.empty() || !NameIsSafe(name)) return {};
    return (fs::path(folder) / (name + ".json")).string();
}

// Each file stands alone: one that cannot be used adds a line to `errors`, if given, and the rest
// are still read. The error_code forms of the filesystem calls report failure through `ec` instead
// of throwing.
std::vector<CustomUnit> ReadCustomUnitFolder(const std::string& folder,
                                             const std::vector<std::string>& bases,
                                             std::vector<std::string>* errors) {
    std::vector<CustomUnit> units;
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) return units;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".json") files.push_back(it->path());
    // A directory is listed in no particular order. Sorting keeps the order of the units the same
    // from run to run, and with it the choice of which files fall beyond the limit.
    std::sort(files.begin(), files.end());
    for (const fs::path& path : files) {
        const std::string file = path.string();
        // The limit counts units accepted so far, not files seen, so a broken file takes no place.
        // Once it is reached, the remaining files are reported without being opened.
        if (static_cast<int>(units.size()) >= CustomLimits::kMaxUnits) {
            if (errors)
                errors->push_back(file + ": /: more than " +
                                  std::to_string(CustomLimits::kMaxUnits) +
                                  " units of your own; this one is left out");
            continue;
        }
        std::string text;
        engine::FileReadFault fault;
        if (!engine::ReadFileWhole(file, CustomLimits::kMaxFileBytes, &text, &fault)) {
            if (errors) errors->push_back(file + ": /: cannot read the unit: " + fault.reason);
            continue;
        }
        CustomUnit u;
        std::string why;
        if (!ReadCustomUnitText(text, file, bases, &u, &why)) {
            if (errors) errors->push_back(why);
            continue;
        }
        // CustomUnitPath and DeleteCustomUnitFile find the file from the unit's name, so the two
        // must agree: a "Rookie.json" that holds a unit named "Ace" is left out. This also keeps
        // two files of the folder from giving units of the same name.
        if (path.stem().string() != u.name) {
            if (errors)
                errors->push_back(file + ": /name: " + engine::QuoteForMessage(u.name, 24) +
                                  " is not the file's name");
            continue;
        }
        units.push_back(std::move(u));
    }
    return units;
}

// Looks only at the folder and the name. The other values are written as they are, so the caller
// should have them checked with CheckCustomUnit first, or the file will be refused when it is next
// read.
bool WriteCustomUnitFile(const std::string& folder, const CustomUnit& unit, std::string* error) {
    if (folder.empty() || !NameIsSafe(unit.name)) {
        if (error) *error = "Units of your own need a save folder and a name";
        return false;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The test is on `ec` because create_directories also returns false when the folder is already
    // there, which is no failure.
    if (ec) {
        if (error) *error = folder + ": cannot make the folder: " + ec.message();
        return false;
    }
    const std::string path = (fs::path(folder) / (unit.name + ".json")).string();
    if (!engine::WriteFileWhole(path, CustomUnitText(unit), error)) return false;
    engine::SaveFolderChanged();
    return true;
}

bool DeleteCustomUnitFile(const std::string& folder, const std::string& name, std::string* error) {
    if (folder.empty() || !NameIsSafe(name)) {
        if (error) *error = "There is no such unit to delete";
        return false;
    }
    std::error_code ec;
    const fs::path path = fs::path(folder) / (name + ".json");
    // remove returns false with `ec` clear when there was no such file, so both are tested. In
    // that case the message ends without a reason.
    if (!fs::remove(path, ec) || ec) {
        if (error) *error = path.string() + ": cannot delete it" + (ec ? ": " + ec.message() : "");
        return false;
    }
    engine::SaveFolderChanged();
    return true;
}

// Works on a clone, so the base template keeps its own values. The result is null when the base
// has no Movement on its root, since health, price and speed would have nowhere to go.
std::unique_ptr<engine::Entity> BuildCustomUnit(const CustomUnit& unit,
                                                const engine::Template& base) {
    std::unique_ptr<engine::Entity> root = engine::Cloner::Clone(base.root());
    root->name = unit.name;
    Movement* m = root->GetComponent<Movement>();
    if (!m) return nullptr;
    m->health = static_cast<float>(unit.health);
    m->price = static_cast<float>(unit.price);
    m->moveSpeed = static_cast<float>(unit.speed);
    // The main weapon's damage is the one chosen; a second weapon (the twin's other blade)
    // keeps its share of it.
    const float mainDamage = m->weaponScript ? m->weaponScript->weaponDamage : 0;
    // mainDamage was read before this loop because the loop overwrites it. With weapons of 20
    // (main) and 10 and a chosen damage of 60, the second becomes 10 * 60 / 20 = 30. If the main
    // weapon is missing or does no damage there is no ratio to keep, and each weapon gets the
    // chosen damage.
    for (WeaponParent* w : root->GetComponentsInChildren<WeaponParent>())
        w->weaponDamage = mainDamage > 0 ? w->weaponDamage * unit.damage / mainDamage
                                         : static_cast<float>(unit.damage);
    // Set once more outright, so that the main weapon has exactly the chosen number and not one
    // rounded by the scaling.
    if (m->weaponScript) m->weaponScript->weaponDamage = static_cast<float>(unit.damage);
    if (UnitInfo* info = root->GetComponent<UnitInfo>()) {
        info->displayName = unit.name;
        info->description = "Your own unit, made from the " + unit.base + ".";
    }
    const CustomLimits::Accent* a = FindAccent(unit.accent);
    // White stands in for an accent that is not in the list, as nothing here has checked the unit.
    const engine::Color accent = a ? engine::Color(a->r, a->g, a->b) : engine::Color(1, 1, 1);
    if (engine::MeshRenderer* body = m->smr.get()) {
        // The accent goes on the material named "Trim", the last one if there are several. A body
        // without one gets it appended, which leaves the indices of its other materials unchanged.
        // An index is kept rather than a pointer because push_back may move the materials.
        int trim = -1;
        for (std::size_t i = 0; i < body->materials.size(); ++i)
            if (body->materials[i].name == "Trim") trim = static_cast<int>(i);
        if (trim < 0) {
            body->materials.push_back({"Trim", accent});
            trim = static_cast<int>(body->materials.size()) - 1;
        }
        body->materials[static_cast<std::size_t>(trim)].color = accent;
        // A sash across the chest, in the accent: a unit of one's own is told apart at once.
        engine::Entity* chest = body->entity().FindChild("Chest");
        if (engine::MeshRenderer* r =
                chest ? chest->GetComponent<engine::MeshRenderer>() : nullptr) {
            engine::MeshPart sash;
            sash.mesh = "box";
            sash.position = {0, 0.05f, 0};
            sash.rotation = engine::Quat::Euler(0, 0, 35);
            sash.scale = {0.09f, 0.62f, 0.3f};
            sash.slot = trim;
            r->parts.push_back(sash);
        }
    }
    return root;
}

// Gives null when the base cannot be loaded or BuildCustomUnit fails.
const engine::Template* CustomUnitTemplate(const CustomUnit& unit) {
    const engine::Template* base = engine::Resources::Load("units/" + unit.base);
    if (!base) return nullptr;
    // One template per set of values: a unit changed in the workshop is a new template, and
    // the old one stays valid for whatever still names it.
    char tag[24];
    // Sixteen hex digits, zero-padded, and the closing null take 17 of the 24 bytes. The path then
    // reads "custom/", the digits, "/" and the unit's name.
    std::snprintf(tag, sizeof tag, "%016llx",
                  static_cast<unsigned long long>(Fnv1a(CustomUnitText(unit))));
    const std::string path = "custom/" + std::string(tag) + "/" + unit.name;
    // Asked for first, so that a unit with the same values is built and adopted only once.
    if (const engine::Template* built = engine::Resources::Load(path)) return built;
    std::unique_ptr<engine::Entity> root = BuildCustomUnit(unit, *base);
    if (!root) return nullptr;
    return engine::Resources::Adopt(path, std::move(root));
}

// A template for showing the unit, in which only the base and the accent vary. The name is fixed
// and the numbers stay at CustomUnit's defaults, so changing health or price does not build
// another template, and units with the same base and accent share one.
const engine::Template* CustomUnitLook(const CustomUnit& unit) {
    CustomUnit look;
    look.base = unit.base;
    look.name = "Look";
    look.accent = unit.accent;
    return CustomUnitTemplate(look);
}

// ---- the sandbox roster ---------------------------------------------------------------------

std::vector<std::string> BattleSystem::BaseNames() const {
    std::vector<std::string> names = RosterNames();
    // The player's units follow the game's own in the roster, so cutting at ownRoster leaves the
    // names a unit may be built from and may not take. While ownRoster is 0 nothing has been added
    // and the list stays whole.
    if (ownRoster && names.size() > ownRoster) names.resize(ownRoster);
    return names;
}

void BattleSystem::JoinCustomUnits() {
    // Must come before the first unit is added: the size of _prefabs at this moment is where the
    // player's units begin. Later calls keep the first value.
    if (!ownRoster) ownRoster = _prefabs.size();
    std::vector<std::string> errors;
    const std::vector<CustomUnit> units =
        ReadCustomUnitFolder(CustomUnitFolder(), BaseNames(), &errors);
    for (const std::string& e : errors) std::cerr << "ragtag: " << e << " (left out)\n";
    for (const CustomUnit& u : units)
        if (AddCustomUnit(u) < 0)
            std::cerr << "ragtag: " << CustomUnitPath(u.name) << ": cannot build the unit\n";
}

// Returns the unit's roster index, or -1 with the roster unchanged when no template can be made.
// Entry i of customRoster and customDeleted belongs to _prefabs[ownRoster + i]: with 30 units of
// the game's own, the player's second is at index 31.
int BattleSystem::AddCustomUnit(const CustomUnit& unit) {
    if (!ownRoster) ownRoster = _prefabs.size();
    const engine::Template* t = CustomUnitTemplate(unit);
    if (!t) return -1;
    engine::TemplateRef ref{t, t->path()};
    // Looks for a unit of this name among the player's, deleted ones included. A match is replaced
    // in place, so an edited or re-created unit keeps its index.
    std::size_t at = ownRoster;
    while (at < _prefabs.size() && customRoster[at - ownRoster].name != unit.name) ++at;
    if (at == _prefabs.size()) {
        // These three grow together; pushing to one alone would shift the pairing for each unit
        // added later.
        _prefabs.push_back(ref);
        customRoster.push_back(unit);
        customDeleted.push_back(0);
        // Prices are read at the scene's start; a unit added later brings its own.
        if (prices.size() + 1 == _prefabs.size()) prices.push_back(static_cast<float>(unit.price));
    } else {
        _prefabs[at] = ref;
        customRoster[at - ownRoster] = unit;
        // Brings back a unit that RemoveCustomUnit had marked as deleted.
        customDeleted[at - ownRoster] = 0;
        // Prices may not have been read yet; then there is no entry to change.
        if (at < prices.size()) prices[at] = static_cast<float>(unit.price);
    }
    return static_cast<int>(at);
}

const CustomUnit* BattleSystem::CustomAt(int index) const {
    // Outside the sandbox no custom unit was added (ownRoster stays 0): the index must name
    // one of those that were.
    if (index < 0 || static_cast<std::size_t>(index) < ownRoster ||
        static_cast<std::size_t>(index) >= _prefabs.size() ||
        static_cast<std::size_t>(index) - ownRoster >= customRoster.size() ||
        customDeleted[static_cast<std::size_t>(index) - ownRoster])
        return nullptr;
    // Points into the vector, so it should not be kept across AddCustomUnit, which may move the
    // entries or overwrite this one.
    return &customRoster[static_cast<std::size_t>(index) - ownRoster];
}

// Unlike CustomAt, this accepts the game's own units too; it turns down only indices outside
// _prefabs and deleted units.
bool BattleSystem::InRoster(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= _prefabs.size()) return false;
    const std::size_t at = static_cast<std::size_t>(index);
    // The order matters: the subtraction is reached only once `at` is known to be at or past
    // ownRoster, since it would wrap around below it.
    return !ownRoster || at < ownRoster || at - ownRoster >= customDeleted.size() ||
           !customDeleted[at - ownRoster];
}

// Takes the unit out of the roster only; its file is DeleteCustomUnitFile's work. Both refusals
// come before any change, and `why` may be null.
bool BattleSystem::RemoveCustomUnit(const std::string& name, std::string* why) {
    const int index = RosterIndexOf(name);
    if (!CustomAt(index)) {
        if (why) *why = name + " is not one of your units";
        return false;
    }
    for (const PlacedUnit& p : PlacedUnits())
        if (p.rosterIndex == index) {
            if (why) *why = "Take your " + name + " units off the field first";
            return false;
        }
    // Marked rather than erased: erasing would move the units behind it down by one, and the
    // indices held by placed units would name the wrong ones.
    customDeleted[static_cast<std::size_t>(index) - ownRoster] = 1;
    // The unit being removed may be the one picked for placing, so the choice is cleared with it.
    if (currIndex == index) chosenObject = {};
    return true;
}

}  // namespace game
