// What the platform the tests run on does differently.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

namespace vesmarel::testing {

// Whether the tests run as a Windows program under Wine, where a save writes
// an existing file in place instead of replacing it, since Wine gives a
// replacement no way to keep the file's Unix mode.
inline bool runsUnderWine() {
#ifdef _WIN32
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
    return false;
#endif
}

}  // namespace vesmarel::testing
