// The one reader of content files: templates, scenes, settings and the data files that
// fields name (animator controllers) are all read here, so that every fault of the text names
// the file and the JSON path alike. Army files go through the same parser.
#include "engine/core/ContentJson.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ContentLoader.h"
#include "engine/core/FileRead.h"

namespace engine {

namespace {

// Builds the document as the parser reads it, keeping the JSON path of the value being read,
// so that a fault (a number beyond a double too) names where it is.
class TrackingReader final : public nlohmann::json_sax<Json> {
public:
    explicit TrackingReader(bool refuseRepeatedKeys) : refuseRepeatedKeys_(refuseRepeatedKeys) {}

    Json root;
    JsonFault fault;  // filled when reading stops

    bool null() override { return Put(nullptr); }
    bool boolean(bool v) override { return Put(v); }
    bool number_integer(number_integer_t v) override { return Put(v); }
    bool number_unsigned(number_unsigned_t v) override { return Put(v); }
    bool number_float(number_float_t v, const string_t&) override { return Put(v); }
    bool string(string_t& v) override { return Put(std::move(v)); }
    bool binary(binary_t& v) override { return Put(Json::binary(std::move(v))); }
    bool start_object(std::size_t) override { return Enter(Json::object()); }
    bool key(string_t& k) override {
        Frame& f = open_.back();
        if (refuseRepeatedKeys_ && f.node->contains(k)) {
            fault.path = PathOfOpen(true);  // the object's path
            fault.repeatedKey = true;
            fault.key = k;
            return false;
        }
        f.key = k;
        f.keyed = true;
        return true;
    }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Enter(Json::array()); }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& e) override {
        fault.parserMessage = e.what();
        fault.byte = position;
        fault.path = PathOfOpen(false);
        return false;
    }

private:
    struct Frame {
        Json* node;
        std::string key;  // the member being read, in an object
        bool keyed = false;
    };

    // The path of the value being read; `objectOnly`: of the innermost open container itself.
    std::vector<std::string> PathOfOpen(bool objectOnly) const {
        std::vector<std::string> path;
        for (std::size_t i = 0; i < open_.size(); ++i) {
            const Frame& f = open_[i];
            const bool innermost = i + 1 == open_.size();
            if (objectOnly && innermost) break;
            if (f.node->is_array()) {
                // An open container is the array's last element; a value that failed was
                // never placed, so it would have been the next one.
                const std::size_t n = f.node->size();
                path.push_back(std::to_string(!innermost ? n - 1 : n));
            } else {
                if (!f.keyed) break;  // stopped before the object's first key
                path.push_back(f.key);
            }
        }
        return path;
    }

    Json* Place(Json v) {
        if (open_.empty()) {
            root = std::move(v);
            return &root;
        }
        Frame& f = open_.back();
        if (f.node->is_array()) {
            f.node->push_back(std::move(v));
            return &f.node->back();
        }
        Json& slot = (*f.node)[f.key];  // a repeated key (when allowed) keeps its last value
        slot = std::move(v);
        return &slot;
    }
    bool Put(Json v) {
        Place(std::move(v));
        return true;
    }
    bool Enter(Json container) {
        Json* node = Place(std::move(container));
        open_.push_back({node, {}, false});
        return true;
    }
    bool Close() {
        open_.pop_back();
        return true;
    }

    bool refuseRepeatedKeys_;
    std::vector<Frame> open_;
};

}  // namespace

bool ParseJsonText(const std::string& text, bool refuseRepeatedKeys, Json* out, JsonFault* fault) {
    TrackingReader reader(refuseRepeatedKeys);
    if (Json::sax_parse(text, &reader)) {
        *out = std::move(reader.root);
        return true;
    }
    *fault = std::move(reader.fault);
    if (!fault->repeatedKey) {
        // The parser counts the character it stopped at from 1; past the end is the end.
        const std::size_t at = std::min(std::max<std::size_t>(fault->byte, 1), text.size() + 1);
        fault->line = 1;
        std::size_t lineStart = 0;
        for (std::size_t i = 0; i + 1 < at; ++i)
            if (text[i] == '\n') {
                ++fault->line;
                lineStart = i + 1;
            }
        fault->column = at - lineStart;
    }
    return false;
}

std::string QuoteForMessage(std::string_view text, std::size_t maxChars) {
    static const char kHex[] = "0123456789abcdef";
    std::string out = "'";
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool continuation = (c & 0xC0) == 0x80;  // within one UTF-8 character
        if (!continuation && chars++ == maxChars) {
            out += "\xe2\x80\xa6";  // an ellipsis: there is more
            break;
        }
        if (c == '\'' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "'";
}

std::string JsonFaultMessage(const std::string& file, const JsonFault& fault, JsonIndices indices) {
    std::string pointer;
    for (const std::string& segment : fault.path) {
        const bool index = indices == JsonIndices::Bare && !segment.empty() &&
                           segment.find_first_not_of("0123456789") == std::string::npos;
        pointer += "/" + (index ? segment : QuoteForMessage(segment));
    }
    const std::string what = fault.repeatedKey
                                 ? QuoteForMessage(fault.key) + " is given twice"
                                 : "not valid JSON at line " + std::to_string(fault.line) +
                                       ", column " + std::to_string(fault.column);
    return (file.empty() ? "" : file + ": ") + (pointer.empty() ? "/" : pointer) + ": " + what;
}

// The game's largest content file is a few tens of KB; a file this big is a mistake (or a
// device), and would only be read to be refused.
constexpr std::size_t kMaxContentFileBytes = std::size_t{64} << 20;

Json ReadContentJson(const std::string& fullPath, LoadContext& ctx) {
    std::string text;
    FileReadFault read;
    if (!ReadFileWhole(fullPath, kMaxContentFileBytes, &text, &read))
        ctx.Fail("cannot read the file: " + read.reason);
    Json doc;
    JsonFault fault;
    if (!ParseJsonText(text, false, &doc, &fault)) {
        std::vector<std::unique_ptr<LoadContext::PathScope>> scopes;
        for (const std::string& segment : fault.path)
            scopes.push_back(std::make_unique<LoadContext::PathScope>(ctx, segment));
        ctx.Fail("malformed JSON (" + fault.parserMessage + ")");
    }
    return doc;
}

}  // namespace engine
