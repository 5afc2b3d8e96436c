#pragma once
// The player's own units, made in the sandbox workshop from one of the game's units. A file
// holds only the chosen values; the unit itself is always built from the base unit's template
// with them, so nothing in a file can reach any other field, file or code.
//
//   {"format": 1, "base": "Swordsman", "name": "Red Baron", "health": 150, "damage": 35,
//    "speed": 110, "price": 200, "accent": "gold"}
//
// The files live beside the save, in "<save folder>/units/NAME.json".
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ContentJson.h"

namespace engine {
class Entity;
class Template;
}  // namespace engine

namespace game {

struct CustomUnit {
    std::string base;  // a unit of the game's roster ("Swordsman")
    std::string name;  // the roster's name of the new unit, also its file's name
    int health = 100, damage = 20, speed = 100, price = 100;
    std::string accent = "gold";  // one of CustomLimits::Accents()
    bool operator==(const CustomUnit& o) const = default;
};

// What the workshop offers; a file or code outside these is refused.
struct CustomLimits {
    static constexpr int kMinHealth = 20, kMaxHealth = 1000, kHealthStep = 10;
    static constexpr int kMinDamage = 1, kMaxDamage = 100, kDamageStep = 1;
    static constexpr int kMinSpeed = 50, kMaxSpeed = 150, kSpeedStep = 5;
    static constexpr int kMinPrice = 10, kMaxPrice = 1000, kPriceStep = 10;
    // Names: 1 to 16 letters, digits, spaces or '-', starting with a letter (also a file name).
    static constexpr std::size_t kMaxNameChars = 16;
    static constexpr std::size_t kMaxFileBytes = 4096;
    static constexpr int kMaxUnits = 40;  // files read from the folder at most
    struct Accent {
        const char* name;
        float r, g, b;
    };
    static const std::vector<Accent>& Accents();
    // Names the workshop offers a player without a keyboard.
    static const std::vector<std::string>& SuggestedNames();
};

// Why a name cannot be a unit's, in a player's words ("A name starts with a letter"); empty
// when it can (the same rule as CheckCustomUnit's). `bases`: the game's own units' names.
std::string CustomNameProblem(const std::string& name, const std::vector<std::string>& bases);

// The file's text (one object, keys in a fixed order).
std::string CustomUnitText(const CustomUnit& unit);
// The values in bounds: false with *error "AT/field: reason" (AT the JSON path of the unit
// object, "" for a file). `bases` are the unit names a custom unit may be made from (empty:
// the base and the name are checked against the roster later, as a set-up's units are).
bool CheckCustomUnit(const CustomUnit& unit, const std::vector<std::string>& bases,
                     const std::string& at, std::string* error);
// Reads one unit object (a file's, or one carried by a set-up) at JSON path `at` of `file`:
// false with *error "file: AT/key: reason". `withFormat`: a file's object, with "format": 1.
bool ReadCustomUnitJson(const engine::Json& object, const std::string& file, const std::string& at,
                        bool withFormat, const std::vector<std::string>& bases, CustomUnit* out,
                        std::string* error);
// A unit file's text; bad JSON is refused with its place.
bool ReadCustomUnitText(const std::string& text, const std::string& file,
                        const std::vector<std::string>& bases, CustomUnit* out, std::string* error);

// "<save folder>/units"; empty when the save is kept in memory only.
std::string CustomUnitFolder();
std::string CustomUnitPath(const std::string& name);
// Every well-made unit file of `folder` in name order; each bad one (its file's name must be
// its unit's) adds "file: /path: reason" to *errors and is left out.
std::vector<CustomUnit> ReadCustomUnitFolder(const std::string& folder,
                                             const std::vector<std::string>& bases,
                                             std::vector<std::string>* errors);
// Written whole and atomically; false with *error, the old file left.
bool WriteCustomUnitFile(const std::string& folder, const CustomUnit& unit, std::string* error);
bool DeleteCustomUnitFile(const std::string& folder, const std::string& name, std::string* error);

// The unit's prototype: a copy of `base` (the base unit's template) with the chosen health,
// move speed and price, every weapon's damage scaled so the main weapon deals `damage`, the
// weapon and a sash in the accent colour, and the name on its card.
std::unique_ptr<engine::Entity> BuildCustomUnit(const CustomUnit& unit,
                                                const engine::Template& base);
// Built into the current world's content once per set of values (a path under "custom/"
// whose last part is the unit's name); null when the base is not found.
const engine::Template* CustomUnitTemplate(const CustomUnit& unit);
// The unit's looks alone (its base and accent; the other values change nothing one sees):
// one template for every unit of that look, which its picture is drawn from.
const engine::Template* CustomUnitLook(const CustomUnit& unit);

}  // namespace game
