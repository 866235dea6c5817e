// vesmarel-cli: the work of the Vesmarel dialog from the command line.
#include <iostream>

#include "cli/app.h"
#include "cli/text/standard_output.h"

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
#else
#include <fcntl.h>

#include <cerrno>
#include <csignal>

namespace {

// A standard stream that was closed gets /dev/null opened the wrong way
// round, so that a file the run opens never takes its number and receives
// output, while writes to it (or reads) still fail as on a closed stream.
void keepStandardStreamsTaken() {
    for (const int fd : {0, 1, 2}) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    }
}

}  // namespace
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    const Utf8Console console;
    // Projects come through standard input byte for byte ("-"); standard
    // output is written straight, so its lines end with "\n" as in the
    // Linux build.
    _setmode(_fileno(stdin), _O_BINARY);
#else
    keepStandardStreamsTaken();
    // A write beyond the file size limit (ulimit -f) then fails as a full
    // disk does, with its reason and nothing left half written, instead of
    // killing the program in the middle of a save.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    vesmarel::cli::StandardOutputBuffer output;
    std::streambuf* const previous = std::cout.rdbuf(&output);
    const int code = vesmarel::cli::runCommandLine(argc, argv, std::cout, std::cerr);
    std::cout.rdbuf(previous);
    return code;
}
