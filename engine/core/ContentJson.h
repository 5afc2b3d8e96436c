#pragma once
// Reading JSON text with the JSON path of a fault: content files (through ReadContentJson) and
// the game's other input files share this one reader.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

using Json = nlohmann::json;

struct JsonFault {
    std::vector<std::string> path;  // segments of the JSON path where reading stopped
    // Malformed JSON (a number beyond a double too): the parser's own text, and where the fault
    // is, counted from 1 (line 0 when the parser does not say).
    std::string parserMessage;
    std::size_t byte = 0, line = 0, column = 0;
    // Set when a key was repeated within one object (and repeats were refused); `path` is the
    // object's.
    bool repeatedKey = false;
    std::string key;
};

// Parses `text` into *out, or returns false with *fault filled. With `refuseRepeatedKeys` a key
// given twice in one object is a fault; without, the last value counts.
bool ParseJsonText(const std::string& text, bool refuseRepeatedKeys, Json* out, JsonFault* fault);

// How the JSON path of a fault is written: every segment quoted as the file's text, or array
// indices (segments of digits only) bare.
enum class JsonIndices { Quoted, Bare };

// The message for a fault ParseJsonText reported, as the game's readers of their own files
// word it: "file: /path: 'key' is given twice" or "file: /path: not valid JSON at line L,
// column C" (the path "/" at the top). Without a file name the message starts at the path.
std::string JsonFaultMessage(const std::string& file, const JsonFault& fault,
                             JsonIndices indices = JsonIndices::Quoted);

// Text from a file, for a message: in single quotes, control characters, quotes and
// backslashes escaped, cut after `maxChars` characters with an ellipsis, so that one line stays
// one short line whatever the file holds.
std::string QuoteForMessage(std::string_view text, std::size_t maxChars = 40);

}  // namespace engine
