/*
 * Gives each test a folder of its own under the system's temporary folder, deletes it with
 * everything inside on destruction, and lists a folder's entry names in sorted order.
 */
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>

namespace vesmarel::testing {

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The counter is shared across the process and changes the name on every attempt, so a
        // name already taken is skipped even within one clock tick.
        path_ = base / ("vesmarel-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        if (std::filesystem::create_directory(path_)) return;
    }
    throw std::runtime_error("cannot create a temporary folder in " + base.string());
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload is used so that a failed removal never throws from the destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> filesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace vesmarel::testing
