#include "engine/core/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace {

std::string ErrnoText(const std::string& what, const std::string& path, int err) {
    return what + " " + path + ": " + std::strerror(err);
}

}  // namespace

bool WriteAll(int fd, const void* data, std::size_t size) {
    auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> data, std::string* error,
                         bool flushToDisk) {
    auto fail = [&](std::string reason) {
        if (error) *error = std::move(reason);
        return false;
    };
    size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) return fail("cannot write " + path + ": the path names no file");

    // The temporary name does not grow with the target's, so any name the file system allows
    // can be written. Process id and counter keep writers apart; one left by a crashed process
    // of the same id is stepped over.
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = (dir == "/" ? "" : dir) + "/.atomic-" + std::to_string(::getpid()) + "-" +
               std::to_string(counter.fetch_add(1)) + ".tmp";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return fail(ErrnoText("cannot create", temp, errno));
    if (!WriteAll(fd, data.data(), data.size()) || (flushToDisk && ::fsync(fd) != 0)) {
        int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return fail(ErrnoText("cannot write", temp, err));
    }
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return fail(ErrnoText("cannot write", temp, err));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return fail(ErrnoText("cannot replace", path, err));
    }
    // The rename is durable only once the directory entry is on disk.
    if (flushToDisk) SyncDirectory(dir);
    return true;
}

void SyncDirectory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

std::size_t RemoveAtomicLeftovers(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return 0;
    std::size_t removed = 0;
    static constexpr std::string_view kPrefix = ".atomic-", kSuffix = ".tmp";
    while (const dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) || !name.ends_with(kSuffix)) continue;
        // The writer's process id comes first; a live writer may still rename its file.
        const long pid = std::strtol(std::string(name.substr(kPrefix.size())).c_str(), nullptr, 10);
        if (pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) continue;
        if (::unlinkat(::dirfd(d), e->d_name, 0) == 0) ++removed;
    }
    ::closedir(d);
    return removed;
}

bool ReadWholeFile(const std::string& path, std::string* out) {
    // Opened without blocking and read only when it is a regular file: a named pipe put where a
    // stored file belongs would otherwise hold the caller (a start, before its first frame) for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    std::string bytes;
    if (ok) bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    while (ok) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (ok) *out = std::move(bytes);
    return ok;
}

}  // namespace engine
