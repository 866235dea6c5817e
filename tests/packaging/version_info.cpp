// Prints what Windows reads from a program's resources, for the package test:
//   version_info PROGRAM.exe
// "fixed FILE PRODUCT" with the numeric versions, one "string NAME\tVALUE"
// line for each standard string of block 040904B0 that is present, then
// "manifest" and the text of manifest resource 1.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Each DWORD carries two 16-bit parts, high word first: a high value of 0x00010002 and a low value
// of 0x00030004 print as 1.2.3.4.
std::string dotted(DWORD high, DWORD low) {
    return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." + std::to_string(HIWORD(low)) + "." +
           std::to_string(LOWORD(low));
}

// Reads the whole version resource into one buffer, prints the fixed versions and then each listed
// string the block holds, and returns false before printing anything when the file has no version
// resource or its root query fails.
bool printVersionBlock(const char* path) {
    DWORD unused = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &unused);
    // The buffer is sized before the zero check, so a zero size leaves it empty and the check
    // below returns before it is used.
    std::vector<char> block(size);
    if (size == 0 || !GetFileVersionInfoA(path, 0, size, block.data())) return false;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root query points `fixed` into `block`, and the length check rejects a root too short to
    // hold a VS_FIXEDFILEINFO.
    if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length) || length < sizeof *fixed) {
        return false;
    }
    std::printf("fixed %s %s\n", dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS).c_str(),
                dotted(fixed->dwProductVersionMS, fixed->dwProductVersionLS).c_str());
    static const char* const names[] = {"Comments",     "CompanyName",    "FileDescription", "FileVersion",
                                        "InternalName", "LegalCopyright", "LegalTrademarks", "OriginalFilename",
                                        "PrivateBuild", "ProductName",    "ProductVersion",  "SpecialBuild"};
    for (const char* name : names) {
        const std::string key = std::string("\\StringFileInfo\\040904B0\\") + name;
        char* value = nullptr;
        // A name the block lacks prints no line at all, while a present value of length zero
        // prints as an empty string; `length` is overwritten by each query.
        if (VerQueryValueA(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &length)) {
            std::printf("string %s\t%s\n", name, length > 0 ? value : "");
        }
    }
    return true;
}

bool printManifest(const char* path) {
    // Loading as a data file maps the resources without running the program, and the handle is
    // freed below whether or not the manifest is found.
    HMODULE module = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) return false;
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));  // RT_MANIFEST
    const bool ok = found != nullptr;
    if (ok) {
        const char* text = static_cast<const char*>(LockResource(LoadResource(module, found)));
        // The precision stops printing at SizeofResource bytes, so the text is not read past the
        // resource even without a terminating null.
        std::printf("manifest\n%.*s\n", static_cast<int>(SizeofResource(module, found)), text);
    }
    FreeLibrary(module);
    return ok;
}

}  // namespace

// Exit 2 marks a usage error and exit 1 a missing version block or manifest; the version lines are
// printed before the manifest is looked for, so they still reach standard output when the manifest
// is missing.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: version_info PROGRAM.exe\n");
        return 2;
    }
    if (!printVersionBlock(argv[1])) {
        std::fprintf(stderr, "version_info: '%s' has no version block\n", argv[1]);
        return 1;
    }
    if (!printManifest(argv[1])) {
        std::fprintf(stderr, "version_info: '%s' has no manifest\n", argv[1]);
        return 1;
    }
    return 0;
}
