// The one reader of content files: templates, scenes, settings and the data files that
// fields name (animator controllers) are all read here, so that every fault of the text names
// the file and the JSON path alike.
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/ContentLoader.h"

namespace engine {

namespace {

// Builds the document as the parser reads it, keeping the JSON path of the value being read,
// so that a fault (a number beyond a double too) names where it is.
class TrackingReader final : public nlohmann::json_sax<Json> {
public:
    Json root;
    std::string error;
    std::vector<std::string> path;  // filled when reading stops

    bool null() override { return Put(nullptr); }
    bool boolean(bool v) override { return Put(v); }
    bool number_integer(number_integer_t v) override { return Put(v); }
    bool number_unsigned(number_unsigned_t v) override { return Put(v); }
    bool number_float(number_float_t v, const string_t&) override { return Put(v); }
    bool string(string_t& v) override { return Put(std::move(v)); }
    bool binary(binary_t& v) override { return Put(Json::binary(std::move(v))); }
    bool start_object(std::size_t) override { return Enter(Json::object()); }
    bool key(string_t& k) override {
        open_.back().key = k;
        open_.back().keyed = true;
        return true;
    }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Enter(Json::array()); }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& e) override {
        error = e.what();
        for (std::size_t i = 0; i < open_.size(); ++i) {
            const Frame& f = open_[i];
            if (f.node->is_array()) {
                // An open container is the array's last element; a value that failed was
                // never placed, so it would have been the next one.
                const std::size_t n = f.node->size();
                path.push_back(std::to_string(i + 1 < open_.size() ? n - 1 : n));
            } else {
                if (!f.keyed) break;  // stopped before the object's first key
                path.push_back(f.key);
            }
        }
        return false;
    }

private:
    struct Frame {
        Json* node;
        std::string key;  // the member being read, in an object
        bool keyed = false;
    };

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
        Json& slot = (*f.node)[f.key];  // a repeated key keeps its last value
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

    std::vector<Frame> open_;
};

}  // namespace

Json ReadContentJson(const std::string& fullPath, LoadContext& ctx) {
    std::ifstream in(fullPath, std::ios::binary);
    if (!in) ctx.Fail("cannot read the file");
    std::stringstream buf;
    buf << in.rdbuf();
    if (in.bad()) ctx.Fail("cannot read the file");
    TrackingReader reader;
    const std::string text = buf.str();
    if (!Json::sax_parse(text, &reader)) {
        std::vector<std::unique_ptr<LoadContext::PathScope>> scopes;
        for (const std::string& segment : reader.path)
            scopes.push_back(std::make_unique<LoadContext::PathScope>(ctx, segment));
        ctx.Fail("malformed JSON (" + reader.error + ")");
    }
    return std::move(reader.root);
}

}  // namespace engine
