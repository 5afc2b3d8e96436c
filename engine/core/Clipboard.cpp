/*
 * Passes clipboard text to the installed backend's functions, or to one string in this process
 * where a function is empty; set and get are tested separately.
 */
#include "engine/core/Clipboard.h"

#include <utility>

namespace engine {

namespace {

std::string& MemoryText() {
    static std::string text;
    return text;
}

Clipboard::Backend& Current() {
    static Clipboard::Backend backend;
    return backend;
}

}  // namespace

void Clipboard::Install(Backend backend) {
    Current() = std::move(backend);
}

bool Clipboard::SetText(const std::string& text) {
    if (Current().set) return Current().set(text);
    MemoryText() = text;
    return true;
}

std::string Clipboard::GetText() {
    return Current().get ? Current().get() : MemoryText();
}

}  // namespace engine
