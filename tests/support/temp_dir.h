// A fresh folder for one test's files, removed with everything in it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vesmarel::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path of `name` inside the folder, as a narrow string.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// The names in `dir`, sorted.
std::vector<std::string> filesIn(const std::filesystem::path& dir);

}  // namespace vesmarel::testing
