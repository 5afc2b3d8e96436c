// Army files of `ragtag battle`: what is refused, and that a refusal is one short line whatever
// the file holds.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/BattleCommand.h"
#include "tests/support/Battle.h"
#include "tests/support/ContentErrors.h"

namespace {

// What LoadArmy refuses `text` with, "" when it takes it.
std::string ArmyError(const support::ScratchContent& dir, const std::string& text) {
    dir.Write("army.json", text);
    try {
        app::LoadArmy(dir.File("army.json"));
    } catch (const app::BattleError& e) {
        return e.message;
    }
    return "";
}

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// One battle through the command's own entry point: its exit code and what it printed.
int RunBattle(std::vector<std::string> args, std::string* err) {
    args.insert(args.begin(), "battle");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    std::ostringstream out, errors;
    std::streambuf* oldOut = std::cout.rdbuf(out.rdbuf());
    std::streambuf* oldErr = std::cerr.rdbuf(errors.rdbuf());
    const int code =
        app::BattleMain(static_cast<int>(argv.size()), argv.data(),
                        [](const std::optional<std::string>&) { return support::GameContent(); });
    std::cout.rdbuf(oldOut);
    std::cerr.rdbuf(oldErr);
    *err = errors.str();
    return code;
}

}  // namespace

TEST(ArmyFile, RepeatedKeysAndMalformedTextAreRefusedWithWhereTheyAre) {
    struct Case {
        const char* what;
        std::string text;
        std::string expected;  // after "<file>: "
    };
    const std::string longKey(100000, 'k');
    const Case cases[] = {
        // A repeated key would silently drop one of its values.
        {"unit twice", R"([{"unit": 0, "unit": "Titan", "x": 0, "z": -6}])",
         "/0: 'unit' is given twice"},
        {"x twice, second unit",
         R"([{"unit": 0, "x": 0, "z": -6}, {"unit": 1, "x": 1, "z": -6, "x": 2}])",
         "/1: 'x' is given twice"},
        {"a long key twice", "[{\"" + longKey + "\": 1, \"" + longKey + "\": 2}]",
         "/0: '" + std::string(40, 'k') + "\xe2\x80\xa6' is given twice"},
        // Malformed text says where: the JSON path, line and column.
        {"truncated", "[{\"unit\": 0, \"x\": 0, \"z\": -6},\n",
         "/1: not valid JSON at line 2, column 1"},
        {"missing colon", "[{\"unit\": 0,\n  \"x\": 0, \"z\" -6}]",
         "/0/'z': not valid JSON at line 2, column 16"},
        {"a number beyond a double", R"([{"unit": 0, "x": 1e999, "z": -6}])",
         "/0/'x': not valid JSON at line 1, column 23"},
        {"empty file", "", "/: not valid JSON at line 1, column 1"},
        // An unknown key is the file's text: quoted, cut, escaped.
        {"unknown key with a newline", "[{\"unit\": 0, \"x\": 0, \"z\": 0, \"a\\nb\": 1}]",
         "/0/'a\\nb': unknown key (unit, x and z are known)"},
        {"long unknown key", "[{\"unit\": 0, \"x\": 0, \"z\": 0, \"" + longKey + "\": 1}]",
         "/0/'" + std::string(40, 'k') + "\xe2\x80\xa6': unknown key (unit, x and z are known)"},
    };
    support::ScratchContent dir;
    for (const Case& c : cases)
        EXPECT_EQ(ArmyError(dir, c.text), dir.File("army.json") + ": " + c.expected) << c.what;
    // Still taken: a key once each, in any order.
    EXPECT_EQ(
        ArmyError(dir, R"([{"z": -6, "x": 0, "unit": "Clubber"}, {"unit": 1, "x": 1, "z": -6}])"),
        "");
}

// A unit's name is echoed in the refusal: quoted, escaped and cut, so that a newline in it cannot
// make a second line and a huge name cannot make a huge one.
TEST(ArmyFile, AnUnknownUnitsNameIsQuotedAndCut) {
    struct Case {
        const char* what;
        std::string name;  // as JSON text
        std::string shown;
    };
    const Case cases[] = {
        {"plain", "\"Dragon\"", "'Dragon'"},
        {"a newline and a quote", "\"Dra\\ngon's\\u001b[2J\"", "'Dra\\ngon\\'s\\u001b[2J'"},
        {"ten megabytes", "\"" + std::string(10 << 20, 'D') + "\"",
         "'" + std::string(40, 'D') + "\xe2\x80\xa6'"},
        // Cut between characters, never inside one.
        {"wide characters", "\"" + Repeat("\xc3\xa9", 50) + "\"",
         "'" + Repeat("\xc3\xa9", 40) + "\xe2\x80\xa6'"},
    };
    support::ScratchContent dir;
    dir.Write("red.json", R"([{"unit": 0, "x": 0, "z": 6}])");
    for (const Case& c : cases) {
        dir.Write("blue.json", "[{\"unit\": " + c.name + ", \"x\": 0, \"z\": -6}]");
        std::string err;
        EXPECT_EQ(RunBattle({"--blue", dir.File("blue.json"), "--red", dir.File("red.json")}, &err),
                  2)
            << c.what;
        const std::string start = "ragtag battle: " + dir.File("blue.json") +
                                  ": /0/unit: unknown unit " + c.shown + " (the roster: ";
        EXPECT_EQ(err.rfind(start, 0), 0u) << c.what << "\n  got: " << err.substr(0, 300);
        EXPECT_EQ(err.find('\n'), err.size() - 1) << c.what << ": one line";
    }
}
