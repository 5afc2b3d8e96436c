#include "engine/core/FileWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace engine {

namespace {

// Writes everything to fd; errno is set when it returns false.
bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A device or FIFO: written where it is, since renaming over it would replace it.
bool WriteInPlace(const std::string& path, const std::string& bytes, int* why) {
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = errno;
        return false;
    }
    int flags = ::fcntl(fd, F_GETFL);
    bool ok = flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 && WriteAll(fd, bytes);
    *why = errno;
    if (::close(fd) != 0 && ok) ok = false, *why = errno;
    return ok;
}

bool WriteAndRename(const std::string& path, const std::string& bytes, int* why) {
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    // The temporary name is new for every attempt; one left by a killed run is not reused.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        *why = errno;
        return false;
    }
    // fsync too: a full disk may only show when the data goes out.
    bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    *why = errno;
    if (::close(fd) != 0 && ok) ok = false, *why = errno;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false, *why = errno;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

}  // namespace

bool WriteFileWhole(const std::string& path, const std::string& bytes, std::string* error) {
    int why = 0;
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    bool ok = false;
    if (exists && S_ISDIR(st.st_mode))
        why = EISDIR;
    else if (exists && !S_ISREG(st.st_mode))
        ok = WriteInPlace(path, bytes, &why);
    else
        ok = WriteAndRename(path, bytes, &why);
    if (!ok) *error = "cannot write " + path + ": " + std::generic_category().message(why);
    return ok;
}

void SaveFolderChanged() {
#ifdef __EMSCRIPTEN__
    EM_ASM({
        if (Module.ragtagPersist) Module.ragtagPersist();
    });
#endif
}

}  // namespace engine
