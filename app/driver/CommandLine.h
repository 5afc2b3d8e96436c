#pragma once
// Values the command lines of `ragtag` and `ragtag battle` share, read the same way by both.
#include <cstdint>
#include <string>

namespace driver {

// A seed: decimal digits only (no sign, space or exponent), 0 to 18446744073709551615.
bool ParseSeed(const std::string& text, std::uint64_t* out);

}  // namespace driver
