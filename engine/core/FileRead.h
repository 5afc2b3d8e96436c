#pragma once
// Reading a file whole, from outside input (a save, a script, an army file, a session, content):
// only a regular file (or a link to one) is read, never blocking on a FIFO or a device, and
// never more than a cap, so that a wrong path can neither hang the game nor exhaust its memory.
#include <cstddef>
#include <string>

namespace engine {

struct FileReadFault {
    enum Kind { None, Unreadable, Folder, NotRegular, TooBig } kind = None;
    std::string reason;  // one phrase: "No such file or directory", "it is a folder", ...
};

// The whole of the file at path into *text (replaced); false with *fault set when it cannot be
// opened or read, is a folder or anything else than a regular file, or holds more than cap
// bytes (checked before reading and while reading, in case it grows).
bool ReadFileWhole(const std::string& path, std::size_t cap, std::string* text,
                   FileReadFault* fault);

// "16 MB", "4 MiB"-style text of a cap for messages: whole megabytes (MB = 2^20 bytes here).
std::string CapText(std::size_t cap);

}  // namespace engine
