#pragma once
#include <filesystem>
#include <string>

namespace testing_support {

// A fresh directory under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string Str() const { return path_.string(); }
    // Writes `content` to Path()/relative, creating parent folders.
    std::filesystem::path Write(const std::string& relative, const std::string& content) const;
    std::string Read(const std::string& relative) const;

private:
    std::filesystem::path path_;
};

}  // namespace testing_support
