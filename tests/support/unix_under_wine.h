// What a test reaches of Unix from a Windows build under Wine: the Unix path
// of a file, the Unix shell, and symbolic links, which Wine cannot make.
#pragma once

#include <string>

namespace vesmarel::testing {

// A symbolic link `link` to `target`, for as long as the object lives. Under
// Wine, where Windows programs can neither make one nor remove one along
// with its folder, it is made and removed from the Unix side.
class SymbolicLink {
public:
    SymbolicLink(const std::string& target, const std::string& link);
    ~SymbolicLink();
    SymbolicLink(const SymbolicLink&) = delete;
    SymbolicLink& operator=(const SymbolicLink&) = delete;

    // Why the link could not be made, or "".
    const std::string& error() const { return error_; }

private:
    std::string link_;
    std::string error_;
    bool madeFromUnix_ = false;
};

#ifdef _WIN32
// The Unix path of a Windows one, through Wine's own function; "" outside
// Wine.
std::string unixPath(const std::string& path);

// Runs `command` with the Unix shell in the Unix folder `folder`, and gives
// what it printed; Wine starts Unix programs but tells no exit code, so the
// end is seen in a file that the command writes last.
std::string unixShell(const std::string& folder, const std::string& command);
#endif

}  // namespace vesmarel::testing
