#pragma once
// Sandbox set-ups: both armies and the scene of a sandbox battle. A set-up is kept as a JSON
// file in the player's data folder, beside the save (the same file `ragtag battle --setup`
// plays), and travels between players as a short text code.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/battle/CustomUnits.h"

namespace game {

// One placed unit: the roster unit's name ("Clubber") and the exact point it stands on. The
// point is kept to the bit, in the file and in the code, so that a set-up plays the very
// battle it was saved from.
struct SetupUnit {
    std::string unit;
    float x = 0, y = 0, z = 0;
    bool operator==(const SetupUnit& o) const = default;
};

struct Setup {
    int scene = 1;  // battle scene 1 to 4
    std::vector<SetupUnit> blue, red;
    // The player's own units the armies use, carried along so that a set-up plays wherever
    // it goes (checked with the workshop's bounds when read).
    std::vector<CustomUnit> custom;
    bool operator==(const Setup& o) const = default;
};

struct SetupLimits {
    static constexpr int kMaxUnitsPerSide = 1000;
    static constexpr std::size_t kMaxNameBytes = 64;
    static constexpr std::size_t kMaxFileBytes = std::size_t{4} << 20;
    static constexpr std::size_t kMaxCodeChars = 64 * 1024;
};

// The file's text: {"format": 1, "scene": 1, "blue": [{"unit": "Clubber", "x": .., "y": ..,
// "z": ..}, ...], "red": [...]}, one unit to a line; with units of the player's own, also
// "custom": [{"base": .., "name": .., "health": .., ...}, ...].
std::string SetupText(const Setup& setup);
// Reads a set-up file's text. False, with *error naming `file` and the JSON path ("my.json:
// /blue/3/x: expected a number"), for anything that is not a whole set-up: nothing is half
// read. Unit names are not checked here (see UnknownUnits).
bool ReadSetupText(const std::string& text, const std::string& file, Setup* out,
                   std::string* error);

// The text code: a compact binary form (a format byte, the scene, each unit name once, every
// unit as a name index and its point, then, in format 2, the custom units' values) with a
// CRC-32, in base64url without padding. A set-up without custom units is format 1.
std::string SetupCode(const Setup& setup);
// False, with *error a sentence for the player, for a code that is not one of this version's
// whole: not a code, cut short, damaged, or from another version of the game.
bool ReadSetupCode(std::string_view code, Setup* out, std::string* error);

// The set-up's unit names that `known` does not hold, each once, in order of first use.
std::vector<std::string> UnknownUnits(const Setup& setup, const std::vector<std::string>& known);
// "This set-up has units this version does not know: 'Dragon', 'Golem'" (names quoted and
// cut so the line stays short).
std::string UnknownUnitsMessage(const std::vector<std::string>& unknown);

// The folder of set-ups beside the save file ("<save folder>/setups"); empty when the game
// keeps its save in memory only (tests, a home folder that cannot be found).
std::string SetupFolder();
// Slot files "setup-<slot>.json" in that folder; empty without a folder.
std::string SetupSlotPath(int slot);

// Reads a set-up file (a regular file of at most kMaxFileBytes); false with *error.
bool ReadSetupFile(const std::string& path, Setup* out, std::string* error);
// Writes it whole and atomically (the folder made first); false with *error, the old file
// left as it was.
bool WriteSetupFile(const std::string& path, const Setup& setup, std::string* error);

}  // namespace game
