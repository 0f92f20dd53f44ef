#include "engine/net/PartFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string_view>

#include "engine/core/AtomicFile.h"

namespace engine::net::detail {

namespace {
// Write-back is started for every kWriteStep bytes written, and a range is waited on once
// kWriteLag more bytes have been written after it, so the disk works while the network does and
// dirty pages never pile up to the whole file.
constexpr std::uint64_t kWriteStep = 4u << 20;
constexpr std::uint64_t kWriteLag = 16u << 20;
}  // namespace

std::string PartPathFor(const std::string& downloadPath) {
    constexpr std::size_t kNameMax = 255;
    constexpr std::string_view kSuffix = ".part.meta";
    std::size_t slash = downloadPath.find_last_of('/');
    std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string_view name = std::string_view(downloadPath).substr(nameStart);
    if (name.size() + kSuffix.size() <= kNameMax) return downloadPath + ".part";
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a: stable across runs, so a resume finds it
    for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
    char buf[32];
    std::snprintf(buf, sizeof buf, ".%016llx", static_cast<unsigned long long>(hash));
    return downloadPath.substr(0, nameStart) + buf + ".part";
}

std::optional<PartMeta> ReadPartMeta(const std::string& metaPath) {
    std::ifstream in(metaPath, std::ios::binary);
    if (!in) return std::nullopt;
    // Three lines: the URL, "etag" or "last-modified", the validator.
    PartMeta meta;
    std::string kind;
    if (!std::getline(in, meta.url) || !std::getline(in, kind) || !std::getline(in, meta.validator)) return std::nullopt;
    if (kind != "etag" && kind != "last-modified") return std::nullopt;
    if (meta.url.empty() || meta.validator.empty()) return std::nullopt;
    meta.isEtag = kind == "etag";
    return meta;
}

bool WritePartMeta(const std::string& metaPath, const PartMeta& meta) {
    // Header values and URLs cannot hold line breaks, but never write a file we would misread.
    for (const std::string* s : {&meta.url, &meta.validator})
        if (s->empty() || s->find_first_of("\r\n") != std::string::npos) return false;
    std::string text = meta.url + "\n" + (meta.isEtag ? "etag" : "last-modified") + "\n" + meta.validator + "\n";
    return WriteFileAtomically(metaPath, text);
}

PartFile::~PartFile() { Close(); }

bool PartFile::Open(const std::string& path, bool append, bool writeBehind) {
    Close();
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
    if (fd_ < 0) return false;
    struct stat st {};
    end_ = append && ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    submitted_ = waited_ = end_;  // what an earlier attempt wrote is left to the final flush
    writeBehind_ = writeBehind;
    return true;
}

bool PartFile::Write(const char* data, std::size_t size) {
    if (fd_ < 0 || !WriteAll(fd_, data, size)) return false;
    end_ += size;
    if (writeBehind_ && end_ - submitted_ >= kWriteStep) WriteBehind();
    return true;
}

void PartFile::WriteBehind() {
#ifdef __linux__
    // Failures here only cost speed: the final fsync still flushes everything.
    ::sync_file_range(fd_, static_cast<off_t>(submitted_), static_cast<off_t>(end_ - submitted_), SYNC_FILE_RANGE_WRITE);
    submitted_ = end_;
    if (submitted_ - waited_ > kWriteLag) {
        std::uint64_t upTo = submitted_ - kWriteLag;
        ::sync_file_range(fd_, static_cast<off_t>(waited_), static_cast<off_t>(upTo - waited_),
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        waited_ = upTo;
    }
#endif
}

bool PartFile::Finish(bool sync) {
    if (fd_ < 0) return false;
    bool ok = !sync || ::fsync(fd_) == 0;
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    return ok;
}

void PartFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace engine::net::detail
