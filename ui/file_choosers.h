// The open and save choosers of the main dialog.
#pragma once

#include <windows.h>

#include <cstddef>

// Path buffers hold this many characters, the terminating NUL included.
inline constexpr std::size_t kPathBufferSize = 255;

// Both return 1 when the user confirmed a name (the full path is then in
// `path`, which holds kPathBufferSize characters) and 0 otherwise.
int ChooseOpenFile(HWND owner, char* path, const char* filter, const char* title);
int ChooseSaveFile(HWND owner, char* path, const char* filter, const char* title, const char* defaultExtension);
