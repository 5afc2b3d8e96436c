/*
 * Converts a set-up to JSON text or to a short base64url code and back, and keeps the text form in
 * numbered slot files beside the save. Both readers fill a local Setup and move it to *out only
 * when the whole input has passed, so a failed read leaves the caller's set-up unchanged. A code
 * is bytes in a fixed order with a CRC-32 at the end, so SetupCode and ReadSetupCode have to
 * change together. Neither reader knows the roster; UnknownUnits compares the names with one
 * separately.
 */
#include "game/battle/Setups.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/core/ContentJson.h"
#include "engine/core/FileRead.h"
#include "engine/core/FileWrite.h"
#include "engine/core/Prefs.h"

namespace game {

namespace {

using engine::Json;

// Written to each file and compared for equality on reading, so raising it makes files with the
// old number refused.
constexpr int kFileFormat = 1;
// The code's first byte tells a set-up code from any other base64 text, the second its
// format; a format this build does not read is refused by name, never guessed at.
constexpr std::uint8_t kCodeMagic = 0xB7;
constexpr std::uint8_t kCodeFormat = 1;
constexpr std::uint8_t kCodeFormatCustom = 2;  // format 1 and the custom units

// Team points are floats; a set-up far off any battlefield is not one.
constexpr double kMaxCoordinate = 1e5;

// --- the file ------------------------------------------------------------------------------

// The shortest decimal that reads back to the same float, so a file stays readable and its
// points exact.
std::string FloatText(float f) {
    char buffer[32];
    // Nine significant digits always bring a float back, so the last try succeeds for a finite
    // value. 0.1f stops at six digits as "0.1"; a third needs eight, "0.33333334".
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, static_cast<double>(f));
        if (std::strtof(buffer, nullptr) == f) break;
    }
    return buffer;
}

// The name goes through Json so that quotes and control characters in it are escaped.
std::string UnitLine(const SetupUnit& u) {
    return "{\"unit\": " + Json(u.unit).dump() + ", \"x\": " + FloatText(u.x) +
           ", \"y\": " + FloatText(u.y) + ", \"z\": " + FloatText(u.z) + "}";
}

std::string Where(const std::string& file, const std::string& pointer) {
    return file + ": " + (pointer.empty() ? "/" : pointer);
}

// Checks the parts of a set-up file. On a fault its methods write where and what into `error`, if
// there is one, and return false, so callers only pass the false on. It keeps a reference to the
// file name and must not outlive it.
struct FileReader {
    const std::string& file;
    std::string* error;

    bool Fail(const std::string& pointer, const std::string& what) {
        if (error) *error = Where(file, pointer) + ": " + what;
        return false;
    }

    bool Number(const Json& v, const std::string& at, float* out) {
        // The range is tested on the double, before narrowing, so a value too large for a float
        // never reaches the conversion.
        if (!v.is_number() || !std::isfinite(v.get<double>()) ||
            std::fabs(v.get<double>()) > kMaxCoordinate)
            return Fail(at, "expected a number");
        *out = v.get<float>();
        return true;
    }

    // Goes through the keys that are there, refusing unknown ones, and then asks for the required
    // ones. "y" may be left out and keeps the value a new SetupUnit has.
    bool Unit(const Json& e, const std::string& at, SetupUnit* u) {
        if (!e.is_object()) return Fail(at, "expected {\"unit\": ..., \"x\": ..., \"z\": ...}");
        for (const auto& [key, value] : e.items()) {
            const std::string here = at + "/" + key;
            if (key == "unit") {
                if (!value.is_string() || value.get<std::string>().empty() ||
                    value.get<std::string>().size() > SetupLimits::kMaxNameBytes)
                    return Fail(here, "expected a unit's name");
                u->unit = value.get<std::string>();
                // A full path is cut to its last part, the form the roster is searched by:
                // "a/b/Knight" becomes "Knight". A name ending in a slash leaves nothing and is
                // refused. The length limit applies to the uncut text.
                const std::size_t slash = u->unit.rfind('/');
                if (slash != std::string::npos) u->unit = u->unit.substr(slash + 1);
                if (u->unit.empty()) return Fail(here, "expected a unit's name");
            } else if (key == "x" || key == "y" || key == "z") {
                if (!Number(value, here, key == "x" ? &u->x : key == "y" ? &u->y : &u->z))
                    return false;
            } else {
                // Refused and not passed over, so a misspelt key is named instead of quietly
                // losing its value.
                return Fail(at + "/" + engine::QuoteForMessage(key),
                            "unknown key (unit, x, y and z are known)");
            }
        }
        for (const char* key : {"unit", "x", "z"})
            if (!e.contains(key)) return Fail(at, std::string("\"") + key + "\" is missing");
        return true;
    }

    bool Side(const Json& doc, const char* name, std::vector<SetupUnit>* out) {
        const std::string at = std::string("/") + name;
        if (!doc.contains(name)) return Fail("", std::string("\"") + name + "\" is missing");
        const Json& list = doc[name];
        if (!list.is_array()) return Fail(at, "expected a list of units");
        // The count is checked before any unit is read. Places in messages count from 0, so
        // "/blue/2" is the third blue unit.
        if (list.size() > static_cast<std::size_t>(SetupLimits::kMaxUnitsPerSide))
            return Fail(at,
                        "more than " + std::to_string(SetupLimits::kMaxUnitsPerSide) + " units");
        for (std::size_t i = 0; i < list.size(); ++i) {
            SetupUnit u;
            if (!Unit(list[i], at + "/" + std::to_string(i), &u)) return false;
            out->push_back(std::move(u));
        }
        return true;
    }
};

// --- the code ------------------------------------------------------------------------------

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    // Built once, on the first call. Each entry is the effect of one byte value on the remainder,
    // which saves the eight bit steps per byte later.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // Starting from all ones and inverting at the end gives the common CRC-32: the text
    // "123456789" yields CBF43926.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// A character's position is its value, for writing and for reading, so the order is part of the
// format. "-" and "_" stand in for "+" and "/", which have meanings in URLs.
constexpr char kBase64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string Base64Url(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    // Four characters for three bytes, rounded up, as no padding is written: 4 bytes give (16 + 2)
    // / 3 = 6.
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes make one 24-bit number, read out six bits at a time from the top: 4D 61 6E
        // becomes "TWFu".
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int s = 18; s >= 0; s -= 6) out += kBase64Url[(n >> s) & 63];
    }
    const std::size_t rest = bytes.size() - i;
    // One byte left over gives two characters with four zero bits at the end, two bytes give three
    // characters with two. The reader checks that these spare bits are zero.
    if (rest == 1) {
        const std::uint32_t n = bytes[i] << 16;
        out += kBase64Url[(n >> 18) & 63];
        out += kBase64Url[(n >> 12) & 63];
    } else if (rest == 2) {
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += kBase64Url[(n >> 18) & 63];
        out += kBase64Url[(n >> 12) & 63];
        out += kBase64Url[(n >> 6) & 63];
    }
    return out;
}

// False for a character outside the alphabet. *ragged is set for a text no encoding gives (a
// length of 4n+1, or bits past the last byte): a code cut or changed, refused by its reader.
bool FromBase64Url(std::string_view text, std::vector<std::uint8_t>* out, bool* ragged) {
    // Only the low `bits` bits are still unread. Older ones are pushed up and fall off the top of
    // the unsigned value, which does no harm.
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        const char* at = std::strchr(kBase64Url, c);
        // strchr also finds the terminating zero of the alphabet, so a zero character has to be
        // refused by its own test.
        if (c == 0 || !at) return false;
        acc = (acc << 6) | static_cast<std::uint32_t>(at - kBase64Url);
        bits += 6;
        // A byte is taken as soon as eight bits are there. Over four characters the count left
        // runs 6, 4, 2, 0, so at most one byte comes out per character.
        if (bits >= 8) {
            bits -= 8;
            out->push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
        }
    }
    *ragged = text.size() % 4 == 1 || (acc & ((1u << bits) - 1)) != 0;
    return true;
}

// Writes seven bits to a byte, lowest first, with the top bit set while more follow. 300 becomes
// AC 02, and a value below 128 takes one byte.
void PutVarint(std::vector<std::uint8_t>& out, std::uint32_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

// Stores the exact bit pattern, lowest byte first on any machine: 1.0f becomes 00 00 80 3F.
void PutFloat(std::vector<std::uint8_t>& out, float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    for (int s = 0; s < 32; s += 8) out.push_back(static_cast<std::uint8_t>(bits >> s));
}

// Reads the body of a code; every read checks the end, so a cut code stops where it is cut.
struct Bytes {
    // Points into the caller's buffer, which must outlive the reader.
    const std::uint8_t* at;
    const std::uint8_t* end;
    // Once false it stays false, so a caller may make several reads and test it once after them.
    bool ok = true;

    std::uint32_t Varint() {
        std::uint32_t v = 0;
        // Five bytes at most, with shifts 0 to 28, which is enough for 32 bits. A fifth byte that
        // still announces another one stops the reading.
        for (int shift = 0; shift < 35; shift += 7) {
            if (at >= end) return Stop();
            const std::uint8_t b = *at++;
            v |= static_cast<std::uint32_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) return v;
        }
        return Stop();
    }
    float Float() {
        // Compares the bytes left and does not form at + 4, which could point past the buffer.
        if (end - at < 4) return static_cast<float>(Stop());
        std::uint32_t bits = 0;
        for (int s = 0; s < 32; s += 8) bits |= static_cast<std::uint32_t>(*at++) << s;
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    std::string Text(std::size_t n) {
        // The length comes from the input, so it is compared with what is left before a string of
        // that size is made.
        if (static_cast<std::size_t>(end - at) < n) return Stop(), std::string();
        std::string s(reinterpret_cast<const char*>(at), n);
        at += n;
        return s;
    }
    // Moving to the end makes later number reads fail too. The zero is what the failed read hands
    // back, so a zero alone does not prove success.
    std::uint32_t Stop() {
        ok = false;
        at = end;
        return 0;
    }
};

}  // namespace

std::string SetupText(const Setup& setup) {
    // One unit to a line: a set-up stays readable and a change to one unit is one line.
    auto side = [](const std::vector<SetupUnit>& units) {
        std::string s = "[";
        for (std::size_t i = 0; i < units.size(); ++i)
            s += std::string(i ? ",\n" : "\n") + "    " + UnitLine(units[i]);
        // An empty army is written as "[]" on the same line.
        return s + (units.empty() ? "]" : "\n  ]");
    };
    std::string custom;
    // With no custom units this stays empty and the "custom" key is left out altogether.
    for (std::size_t i = 0; i < setup.custom.size(); ++i) {
        const CustomUnit& u = setup.custom[i];
        custom +=
            std::string(i ? ",\n" : "\n") + "    {\"base\": " + Json(u.base).dump() +
            ", \"name\": " + Json(u.name).dump() + ", \"health\": " + std::to_string(u.health) +
            ", \"damage\": " + std::to_string(u.damage) +
            ", \"speed\": " + std::to_string(u.speed) + ", \"price\": " + std::to_string(u.price) +
            ", \"accent\": " + Json(u.accent).dump() + "}";
    }
    return "{\n  \"format\": " + std::to_string(kFileFormat) +
           ",\n  \"scene\": " + std::to_string(setup.scene) + ",\n  \"blue\": " + side(setup.blue) +
           ",\n  \"red\": " + side(setup.red) +
           (custom.empty() ? "" : ",\n  \"custom\": [" + custom + "\n  ]") + "\n}\n";
}

// Takes the text in stages: syntax, top-level keys, format, scene, both armies, custom units. The
// first fault ends the reading, and `file` serves only to name the source in messages.
bool ReadSetupText(const std::string& text, const std::string& file, Setup* out,
                   std::string* error) {
    FileReader reader{file, error};
    Json doc;
    engine::JsonFault fault;
    if (!engine::ParseJsonText(text, true, &doc, &fault)) {
        if (error) *error = engine::JsonFaultMessage(file, fault);
        return false;
    }
    if (!doc.is_object())
        return reader.Fail("",
                           "expected a set-up ({\"scene\": ..., \"blue\": [...], \"red\": "
                           "[...]})");
    for (const auto& [key, value] : doc.items())
        if (key != "format" && key != "scene" && key != "blue" && key != "red" && key != "custom")
            return reader.Fail("/" + engine::QuoteForMessage(key),
                               "unknown key (format, scene, blue, red and custom are known)");
    if (!doc.contains("format") || !doc["format"].is_number_integer())
        return reader.Fail("/format", "expected the set-up format (1)");
    // Compared as a long long, so a huge number is not cut down to a valid one: 4294967297
    // squeezed into 32 bits would pass as 1.
    if (doc["format"].get<long long>() != kFileFormat)
        return reader.Fail("/format", "a set-up of format " + doc["format"].dump() +
                                          ", from another version of the game (this one "
                                          "reads format 1)");
    Setup s;
    if (!doc.contains("scene") || !doc["scene"].is_number_integer() ||
        doc["scene"].get<long long>() < 1 || doc["scene"].get<long long>() > 4)
        return reader.Fail("/scene", "expected a battle scene 1 to 4");
    s.scene = doc["scene"].get<int>();
    // Red is read only if blue passed, so with faults in both armies the blue one is reported.
    if (!reader.Side(doc, "blue", &s.blue) || !reader.Side(doc, "red", &s.red)) return false;
    if (doc.contains("custom")) {
        const Json& list = doc["custom"];
        if (!list.is_array() || list.size() > static_cast<std::size_t>(CustomLimits::kMaxUnits))
            return reader.Fail("/custom", "expected a list of at most " +
                                              std::to_string(CustomLimits::kMaxUnits) +
                                              " units of the player's own");
        for (std::size_t i = 0; i < list.size(); ++i) {
            CustomUnit u;
            if (!ReadCustomUnitJson(list[i], file, "/custom/" + std::to_string(i), false, {}, &u,
                                    error))
                return false;
            // Army units refer to a custom unit by name alone, so two of one name could not be
            // told apart.
            for (const CustomUnit& other : s.custom)
                if (other.name == u.name)
                    return reader.Fail("/custom/" + std::to_string(i) + "/name",
                                       engine::QuoteForMessage(u.name) + " is given twice");
            s.custom.push_back(std::move(u));
        }
    }
    *out = std::move(s);
    return true;
}

// Lists each unit name once and lets the units refer to it by index, which keeps codes short. Blue
// Knight, Archer, Knight and red Archer give the names Knight, Archer and the indices 0, 1, 0, 1.
std::string SetupCode(const Setup& setup) {
    std::vector<std::string> names;
    auto nameIndex = [&names](const std::string& name) {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return static_cast<std::uint32_t>(i);
        names.push_back(name);
        return static_cast<std::uint32_t>(names.size() - 1);
    };
    // Collected in a pass of their own, because the name list goes into the code before the units
    // and must be complete by then.
    std::vector<std::uint32_t> indices;
    for (const auto* side : {&setup.blue, &setup.red})
        for (const SetupUnit& u : *side) indices.push_back(nameIndex(u.unit));

    // The header is three bytes. Without custom units the code is marked as format 1, which has no
    // block for them.
    std::vector<std::uint8_t> b{kCodeMagic, setup.custom.empty() ? kCodeFormat : kCodeFormatCustom,
                                static_cast<std::uint8_t>(setup.scene)};
    PutVarint(b, static_cast<std::uint32_t>(names.size()));
    for (const std::string& n : names) {
        PutVarint(b, static_cast<std::uint32_t>(n.size()));
        b.insert(b.end(), n.begin(), n.end());
    }
    PutVarint(b, static_cast<std::uint32_t>(setup.blue.size()));
    PutVarint(b, static_cast<std::uint32_t>(setup.red.size()));
    // Walks the indices in the same order they were collected in, blue then red.
    std::size_t k = 0;
    for (const auto* side : {&setup.blue, &setup.red})
        for (const SetupUnit& u : *side) {
            // A unit takes 13 bytes while its index is below 128: one for the index and four for
            // each coordinate.
            PutVarint(b, indices[k++]);
            PutFloat(b, u.x);
            PutFloat(b, u.y);
            PutFloat(b, u.z);
        }
    // The reader expects this block exactly when the format byte is 2, and refuses a count of 0
    // there.
    if (!setup.custom.empty()) {
        auto text = [&b](const std::string& s) {
            PutVarint(b, static_cast<std::uint32_t>(s.size()));
            b.insert(b.end(), s.begin(), s.end());
        };
        PutVarint(b, static_cast<std::uint32_t>(setup.custom.size()));
        for (const CustomUnit& u : setup.custom) {
            text(u.base);
            text(u.name);
            // The order of these four has to match the reader's, as nothing in the code labels
            // them.
            for (int v : {u.health, u.damage, u.speed, u.price})
                PutVarint(b, static_cast<std::uint32_t>(v));
            text(u.accent);
        }
    }
    // Covers everything before it, the magic byte included, and is appended lowest byte first.
    const std::uint32_t crc = Crc32(b.data(), b.size());
    for (int s = 0; s < 32; s += 8) b.push_back(static_cast<std::uint8_t>(crc >> s));
    return Base64Url(b);
}

// Goes from the cheapest test to the most detailed: length, alphabet, magic, format, checksum,
// then the contents. This order decides which message the player gets. A matching checksum does
// not replace the later checks, as anyone can compute one, so counts and values are still tested.
bool ReadSetupCode(std::string_view code, Setup* out, std::string* error) {
    auto fail = [error](const char* why) {
        if (error) *error = why;
        return false;
    };
    // A pasted code often brings spaces or a line break along.
    while (!code.empty() && std::isspace(static_cast<unsigned char>(code.front())))
        code.remove_prefix(1);
    while (!code.empty() && std::isspace(static_cast<unsigned char>(code.back())))
        code.remove_suffix(1);
    if (code.empty()) return fail("There is no set-up code to paste");
    // Tested before decoding, so a large text on the clipboard costs no work or memory.
    if (code.size() > SetupLimits::kMaxCodeChars) return fail("This is not a set-up code");
    std::vector<std::uint8_t> b;
    bool ragged = false;
    if (!FromBase64Url(code, &b, &ragged)) return fail("This is not a set-up code");
    // Comes before the tests for damage, so ordinary text is called no code at all and not a
    // damaged one.
    if (b.empty() || b[0] != kCodeMagic) return fail("This is not a set-up code");
    if (b.size() < 2) return fail("This set-up code is cut short");
    // Comes before the checksum, so a code of another format is named as such even if its layout
    // differs.
    if (b[1] != kCodeFormat && b[1] != kCodeFormatCustom) {
        if (error)
            *error = "This set-up code is from another version of the game (code format " +
                     std::to_string(b[1]) + "; this one reads formats 1 and 2)";
        return false;
    }
    // Three header bytes and four of checksum are the least there can be. Without this the
    // subtraction below could wrap around.
    if (b.size() < 7) return fail("This set-up code is cut short");
    const std::size_t body = b.size() - 4;
    std::uint32_t stored = 0;
    for (int s = 0, i = 0; s < 32; s += 8, ++i)
        stored |= static_cast<std::uint32_t>(b[body + i]) << s;
    // A cut code has lost its check with its end; either way it is refused whole.
    if (ragged || Crc32(b.data(), body) != stored)
        return fail("This set-up code is damaged or cut short (its check does not match)");

    // Starts behind the header and ends before the checksum, so no read can run into the check
    // bytes.
    Bytes in{b.data() + 3, b.data() + body};
    Setup s;
    s.scene = b[2];
    if (s.scene < 1 || s.scene > 4) return fail("This set-up code is damaged (no such scene)");
    const std::uint32_t nameCount = in.Varint();
    // Each unit brings at most one new name, so two full armies bound the list.
    if (nameCount > static_cast<std::uint32_t>(2 * SetupLimits::kMaxUnitsPerSide))
        return fail("This set-up code is damaged (too many unit names)");
    std::vector<std::string> names;
    for (std::uint32_t i = 0; in.ok && i < nameCount; ++i) {
        const std::uint32_t size = in.Varint();
        // A read past the end also gives 0 and is refused here.
        if (size == 0 || size > SetupLimits::kMaxNameBytes)
            return fail("This set-up code is damaged (a unit name is not one)");
        names.push_back(in.Text(size));
    }
    const std::uint32_t blue = in.Varint(), red = in.Varint();
    const auto limit = static_cast<std::uint32_t>(SetupLimits::kMaxUnitsPerSide);
    // With both counts within the limit, the sum in the loop below cannot overflow.
    if (!in.ok || blue > limit || red > limit)
        return fail("This set-up code is damaged (too many units)");
    // One loop serves both armies: with 3 blue and 2 red units, i = 3 and 4 go to red.
    for (std::uint32_t i = 0; in.ok && i < blue + red; ++i) {
        SetupUnit u;
        const std::uint32_t n = in.Varint();
        if (n >= names.size()) return fail("This set-up code is damaged (an unknown name)");
        u.unit = names[n];
        u.x = in.Float();
        u.y = in.Float();
        u.z = in.Float();
        // The test for finite values is needed beside the limits, because every comparison with
        // NaN is false and would let it through.
        if (!std::isfinite(u.x) || !std::isfinite(u.y) || !std::isfinite(u.z) ||
            std::fabs(u.x) > kMaxCoordinate || std::fabs(u.y) > kMaxCoordinate ||
            std::fabs(u.z) > kMaxCoordinate)
            return fail("This set-up code is damaged (a point off the battlefield)");
        (i < blue ? s.blue : s.red).push_back(std::move(u));
    }
    if (in.ok && b[1] == kCodeFormatCustom) {
        const std::uint32_t count = in.Varint();
        // Zero is refused as well, since a set-up without custom units is written as format 1.
        if (count == 0 || count > static_cast<std::uint32_t>(CustomLimits::kMaxUnits))
            return fail("This set-up code is damaged (too many units of its own)");
        for (std::uint32_t i = 0; in.ok && i < count; ++i) {
            CustomUnit u;
            auto text = [&in](std::string* out) {
                // The `out` written to here is the lambda's own parameter, not the set-up being
                // returned.
                const std::uint32_t size = in.Varint();
                if (size == 0 || size > SetupLimits::kMaxNameBytes) return false;
                *out = in.Text(size);
                return true;
            };
            if (!text(&u.base) || !text(&u.name))
                return fail("This set-up code is damaged (a unit of its own is not one)");
            for (int* v : {&u.health, &u.damage, &u.speed, &u.price}) {
                // Capped before the cast, so a large value cannot turn into a negative int.
                // Judging the capped value is left to CheckCustomUnit.
                const std::uint32_t n = in.Varint();
                *v = n > 1000000 ? 1000000 : static_cast<int>(n);
            }
            if (!text(&u.accent))
                return fail("This set-up code is damaged (a unit of its own is not one)");
            // A unit that was cut off is not checked; the loop ends and the message for a short
            // code follows below.
            if (!in.ok) break;
            std::string why;
            // The list of base units is empty here because the reader has none at hand. PlaceSetup
            // checks again with the real one.
            if (!CheckCustomUnit(u, {}, "", &why)) {
                if (error)
                    *error = "This set-up code's unit " + engine::QuoteForMessage(u.name, 24) +
                             " is not one this game can make (" + why + ")";
                return false;
            }
            for (const CustomUnit& other : s.custom)
                if (other.name == u.name)
                    return fail("This set-up code is damaged (a unit of its own given twice)");
            s.custom.push_back(std::move(u));
        }
    }
    // Asked before the position, because a stopped reader also stands at the end and would look
    // like a complete one.
    if (!in.ok) return fail("This set-up code is cut short");
    if (in.at != in.end) return fail("This set-up code is damaged (bytes after its end)");
    *out = std::move(s);
    return true;
}

// Gives each missing name once, in the order of first use with blue before red. The comparison is
// exact, upper and lower case included.
std::vector<std::string> UnknownUnits(const Setup& setup, const std::vector<std::string>& known) {
    std::vector<std::string> unknown;
    for (const auto* side : {&setup.blue, &setup.red})
        for (const SetupUnit& u : *side) {
            const bool isKnown = std::find(known.begin(), known.end(), u.unit) != known.end();
            if (!isKnown && std::find(unknown.begin(), unknown.end(), u.unit) == unknown.end())
                unknown.push_back(u.unit);
        }
    return unknown;
}

std::string UnknownUnitsMessage(const std::vector<std::string>& unknown) {
    std::string list;
    // Names five at most to keep the message short: seven unknown units give five names and " and
    // 2 more".
    for (std::size_t i = 0; i < unknown.size() && i < 5; ++i)
        list += (i ? ", " : "") + engine::QuoteForMessage(unknown[i], 24);
    if (unknown.size() > 5) list += " and " + std::to_string(unknown.size() - 5) + " more";
    return "This set-up has units this version does not know: " + list;
}

std::string SetupFolder() {
    const std::string& save = engine::Prefs::Store().path();
    // An empty path means the game has no save file, and then there is no folder for set-ups
    // either. SetupSlotPath passes the empty result on and the panel reports it.
    if (save.empty()) return {};
    return (std::filesystem::path(save).parent_path() / "setups").string();
}

// Slot 2 becomes "setup-2.json" in that folder. The number is not checked here; the panel keeps it
// within 1 to kSlots.
std::string SetupSlotPath(int slot) {
    const std::string folder = SetupFolder();
    if (folder.empty()) return {};
    return (std::filesystem::path(folder) / ("setup-" + std::to_string(slot) + ".json")).string();
}

bool ReadSetupFile(const std::string& path, Setup* out, std::string* error) {
    std::string text;
    engine::FileReadFault fault;
    // The size limit holds before any parsing, so an oversized file is refused without being read
    // as JSON.
    if (!engine::ReadFileWhole(path, SetupLimits::kMaxFileBytes, &text, &fault)) {
        if (error) *error = path + ": cannot read the set-up: " + fault.reason;
        return false;
    }
    return ReadSetupText(text, path, out, error);
}

bool WriteSetupFile(const std::string& path, const Setup& setup, std::string* error) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A folder that already exists is no error, so this can run at each save. For a bare file name
    // it is skipped and `ec` stays clear.
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    if (ec) {
        if (error) *error = folder.string() + ": cannot make the folder: " + ec.message();
        return false;
    }
    // The reason for a failure is filled in by the call itself, and SaveFolderChanged is reached
    // only after a successful write.
    if (!engine::WriteFileWhole(path, SetupText(setup), error)) return false;
    engine::SaveFolderChanged();
    return true;
}

}  // namespace game
