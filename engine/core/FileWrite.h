#pragma once
// Writing a file whole: every write and the close are checked, and a failed write leaves no
// partial file behind.
#include <string>

namespace engine {

// Writes bytes as the whole of the file at path; false, with *error naming the file and the
// reason, when any part of it fails. A regular file (or a new one) is written beside the
// target under a temporary name, synced and renamed over it, so that the target is either
// what it was or complete. A device or FIFO already there is written in place (never replaced);
// a FIFO nobody reads from is refused rather than waited for.
bool WriteFileWhole(const std::string& path, const std::string& bytes, std::string* error);

// In a browser page the files live in memory: the page copies the save folder to the
// browser's own storage after each change (app/web/pre.js). Call after a complete write or
// rename in the save folder; nothing elsewhere.
void SaveFolderChanged();

}  // namespace engine
