/*
 * Makes symbolic links for tests and, in Windows builds under Wine, reaches the Unix side when the
 * Windows side cannot. unixPath converts a Windows path through Wine's exported conversion
 * function. unixShell starts the Unix shell through drive Z: and reads back what it printed from a
 * file. SymbolicLink tries the standard library first, and only when that fails under Wine makes
 * the link with ln through unixShell, remembering to remove it the same way on destruction.
 */
#include "tests/support/unix_under_wine.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include <vector>

#include "builder/project_builder.h"
#include "tests/support/platform.h"
#include "tests/support/run_program.h"
#endif

namespace vesmarel::testing {

namespace fs = std::filesystem;

#ifdef _WIN32
std::string unixPath(const std::string& path) {
    using Convert = char*(__cdecl*)(const wchar_t*);
    const auto convert = reinterpret_cast<Convert>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    // Outside Wine the export is absent, so the result is empty, which SymbolicLink takes as not
    // made.
    if (!convert) return {};
    const std::wstring wide = fs::absolute(path).wstring();
    char* converted = convert(wide.c_str());
    if (!converted) return {};
    std::string result = converted;
    // The converted text comes from the process heap and is freed once copied into result.
    HeapFree(GetProcessHeap(), 0, converted);
    return result;
}

std::string unixShell(const std::string& folder, const std::string& command) {
    // Beside the test's folders, so that a folder longer than MAX_PATH does not hide them.
    static int calls = 0;
    const std::string marks = unixPath(fs::temp_directory_path().string()) + "/vesmarel-shell-" +
                              std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++calls);
    const std::string out = marks + ".out", done = marks + ".done";
    std::string line =
        "Z:\\bin\\sh -c \"cd '" + folder + "' && { " + command + " ; } > '" + out + "' 2>&1; touch '" + done + "'\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child))
        return "cannot start the shell";
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    const std::string doneHere = hostPath(done), outHere = hostPath(out);
    // Polls for the done mark up to 1000 times at 10 ms, so it waits about 10 s before reading
    // whatever output is there.
    for (int wait = 0; wait < 1000 && GetFileAttributesA(doneHere.c_str()) == INVALID_FILE_ATTRIBUTES; ++wait)
        Sleep(10);
    const std::vector<std::uint8_t> printed =
        fs::exists(outHere) ? build::readFile(outHere) : std::vector<std::uint8_t>{};
    DeleteFileA(outHere.c_str());
    DeleteFileA(doneHere.c_str());
    std::string text(printed.begin(), printed.end());
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}
#endif

SymbolicLink::SymbolicLink(const std::string& target, const std::string& link) : link_(link) {
    std::error_code error;
    fs::create_symlink(target, link, error);
    if (!error) return;
#ifdef _WIN32
    if (runsUnderWine()) {
        link_ = unixPath(link);
        const std::string unixTarget = unixPath(target);
        // Both paths must convert, and echo runs only after ln succeeds, so "made" appears only
        // when the link exists.
        madeFromUnix_ = !unixTarget.empty() && !link_.empty() &&
                        unixShell("/", "ln -s '" + unixTarget + "' '" + link_ + "' && echo made") == "made";
        if (madeFromUnix_) return;
    }
#endif
    // The standard library's message is kept even when the Unix attempt also failed.
    error_ = error.message();
}

SymbolicLink::~SymbolicLink() {
#ifdef _WIN32
    if (madeFromUnix_) unixShell("/", "rm -f '" + link_ + "'");
#endif
}

}  // namespace vesmarel::testing
