// vesmarel-cli: the work of the Vesmarel dialog from the command line.
#include <iostream>

#include "cli/app.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

namespace {

// Output is UTF-8 in both builds; a Windows console is switched to UTF-8 for
// the run and given its own code page back afterwards.
class Utf8Console {
public:
    Utf8Console() : previous_(GetConsoleOutputCP()) {
        if (previous_ != 0) SetConsoleOutputCP(CP_UTF8);
    }
    ~Utf8Console() {
        if (previous_ != 0) SetConsoleOutputCP(previous_);
    }
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;

private:
    UINT previous_;
};

}  // namespace
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    const Utf8Console console;
    // Projects pass through the standard streams byte for byte ("-"), and
    // text ends its lines with "\n" as in the Linux build.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    const int code = vesmarel::cli::runCommandLine(argc, argv, std::cout, std::cerr);
    std::cout.flush();
    return code;
}
