/*
 * Reads a regular file into a string under a byte cap, reporting failure as a kind plus a phrase.
 * The file is opened first and then examined through its descriptor, so the checks apply to the
 * very file being read. Every failure leaves the text empty.
 */
#include "engine/core/FileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace engine {

// Only exact multiples are shortened: 16777216 gives "16 MB", while 1572864 (one and a half) stays
// "1572864 bytes".
std::string CapText(std::size_t cap) {
    if (cap >= (std::size_t{1} << 20) && cap % (std::size_t{1} << 20) == 0)
        return std::to_string(cap >> 20) + " MB";
    return std::to_string(cap) + " bytes";
}

bool ReadFileWhole(const std::string& path, std::size_t cap, std::string* text,
                   FileReadFault* fault) {
    text->clear();
    auto failWith = [&](FileReadFault::Kind kind, std::string reason) {
        fault->kind = kind;
        fault->reason = std::move(reason);
        return false;
    };
    auto errnoText = [] { return std::generic_category().message(errno); };
    // Without blocking: opening a FIFO would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return failWith(FileReadFault::Unreadable, errnoText());
    // For failures once the descriptor is open. Callers build the reason from errno as an
    // argument, before close can overwrite it.
    auto fail = [&](FileReadFault::Kind kind, std::string reason) {
        ::close(fd);
        text->clear();
        return failWith(kind, std::move(reason));
    };
    const std::string tooBig = "it is larger than " + CapText(cap);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(FileReadFault::Unreadable, errnoText());
    if (S_ISDIR(st.st_mode)) return fail(FileReadFault::Folder, "it is a folder");
    if (!S_ISREG(st.st_mode)) return fail(FileReadFault::NotRegular, "it is not a regular file");
    if (static_cast<std::uint64_t>(st.st_size) > cap) return fail(FileReadFault::TooBig, tooBig);
    text->reserve(static_cast<std::size_t>(st.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(FileReadFault::Unreadable, errnoText());
        if (n == 0) break;
        // Checked before appending, so the text never exceeds the cap; a file of exactly cap bytes
        // passes. The size from fstat may be outdated by now.
        if (text->size() + static_cast<std::size_t>(n) > cap)
            return fail(FileReadFault::TooBig, tooBig);
        text->append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    fault->kind = FileReadFault::None;
    fault->reason.clear();
    return true;
}

}  // namespace engine
