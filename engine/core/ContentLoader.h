#pragma once
// Loading state shared by the content loader and the type descriptors (engine-internal).
#include <string>
#include <vector>

#include "engine/core/Content.h"
#include "engine/core/Registry.h"

namespace engine {

class LoadContext {
public:
    LoadContext(Content& content, std::string file) : content_(content), file_(std::move(file)) {}

    // Stops the load with "file: /json/path: reason".
    [[noreturn]] void Fail(const std::string& reason) const;
    std::string JsonPath() const;

    class PathScope {
    public:
        PathScope(LoadContext& ctx, const std::string& segment) : ctx_(ctx) {
            ctx_.path_.push_back(segment);
        }
        ~PathScope() { ctx_.path_.pop_back(); }
        PathScope(const PathScope&) = delete;
        PathScope& operator=(const PathScope&) = delete;

    private:
        LoadContext& ctx_;
    };

    // References are resolved once the whole tree exists.
    void AddReference(RefBase* slot, const RefDesc* desc, std::string path) {
        refs.push_back({slot, desc, std::move(path), JsonPath()});
    }
    // A template that a field names; it must exist.
    const Template* LoadTemplate(const std::string& path);
    Content& content() { return content_; }
    const std::string& file() const { return file_; }

    struct PendingRef {
        RefBase* slot;
        const RefDesc* desc;
        std::string path;
        std::string where;
    };
    std::vector<PendingRef> refs;
    // Every component built from this file, with its JSON path, for the types' own checks.
    std::vector<std::pair<const Component*, std::string>> loaded;

private:
    Content& content_;
    std::string file_;
    std::vector<std::string> path_;
};

// Reads one content file as JSON: every content file goes through here. Any fault (an
// unreadable file, malformed JSON, a number beyond a double) stops the load through ctx with
// the file and the JSON path where reading stopped.
Json ReadContentJson(const std::string& fullPath, LoadContext& ctx);

class ContentLoader {
public:
    // Builds the inert prototype tree of one file into t.
    static void Build(Content& content, const std::string& relative, bool scene, Template& t);
};

}  // namespace engine
