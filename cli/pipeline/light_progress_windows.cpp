// Whether standard error is a console, on Windows.
#include <windows.h>

#include "cli/pipeline/light_progress.h"

namespace vesmarel::cli {

bool standardErrorIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace vesmarel::cli
