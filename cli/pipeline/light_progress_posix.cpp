// Whether standard error is a terminal, on POSIX systems.
#include <unistd.h>

#include "cli/pipeline/light_progress.h"

namespace vesmarel::cli {

bool standardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace vesmarel::cli
