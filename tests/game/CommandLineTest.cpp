// Values read the same way by the command lines of `ragtag` and `ragtag battle`.
#include <gtest/gtest.h>

#include <cstdint>

#include "app/driver/CommandLine.h"

namespace {

struct SeedCase {
    const char* text;
    bool accepted;
    std::uint64_t value;
};

}  // namespace

TEST(CommandLine, SeedsFromZeroToTheLargest64BitNumber) {
    const SeedCase cases[] = {
        {"0", true, 0},
        {"42", true, 42},
        {"007", true, 7},
        {"9999999999999999999", true, 9999999999999999999ull},
        {"18446744073709551615", true, 18446744073709551615ull},
        {"000000000000000000000000001", true, 1},  // leading zeros are no reason to refuse
        {"18446744073709551616", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"1e3", false, 0},
        {"1.0", false, 0},
        {"0x10", false, 0},
        {"seven", false, 0},
    };
    for (const SeedCase& c : cases) {
        std::uint64_t seed = 123;
        EXPECT_EQ(driver::ParseSeed(c.text, &seed), c.accepted) << "'" << c.text << "'";
        EXPECT_EQ(seed, c.accepted ? c.value : 123) << "'" << c.text << "'";
    }
}
