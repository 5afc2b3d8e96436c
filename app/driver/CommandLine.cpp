/*
 * Turns a seed's text into an unsigned 64-bit number, leaving *out untouched unless the whole text
 * is decimal digits and the value fits.
 */
#include "app/driver/CommandLine.h"

#include <charconv>

namespace driver {

bool ParseSeed(const std::string& text, std::uint64_t* out) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    *out = v;
    return true;
}

}  // namespace driver
