/*
 * Runs a program as a test would, with its standard input taken from a string and its standard
 * output and error captured. runProgram writes the input to a file in the scratch directory and
 * calls spawnAndWait. spawnAndWait has a Windows and a POSIX version; each redirects the three
 * streams to files there and waits for the program to end. The output files are then read back
 * with "\r\n" turned into "\n", and all three files are removed. The exit code is -1 when the
 * program could not be started.
 */
#include "tests/support/run_program.h"

#include <fstream>
#include <iterator>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#endif

namespace vesmarel::testing {

namespace {

std::string readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A Windows program writes its text streams with "\r\n".
std::string normalisedLines(const std::string& text) {
    std::string normalised;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Drops a '\r' only when a '\n' follows it, so "a\r\nb\r" becomes "a\nb\r".
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) normalised += text[i];
    }
    return normalised;
}

#ifdef _WIN32

// Quotes one argument so that the C runtime's command-line parser gives it
// back unchanged.
std::string quoteArgument(const std::string& arg) {
    // A non-empty argument without space, tab or quote passes as it is; an empty one becomes "".
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled and one more escapes the quote, so a\"b becomes
        // "a\\\"b"; backslashes elsewhere stay literal.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    // Trailing backslashes are doubled so that the closing quote is not escaped.
    quoted.append(2 * backslashes, '\\');
    return quoted + "\"";
}

HANDLE inheritableFile(const std::filesystem::path& path, DWORD access, DWORD disposition) {
    // The handle must be inheritable for the child to receive it, together with bInheritHandles
    // TRUE in CreateProcessA.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileA(path.string().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

int spawnAndWait(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& out,
                 const std::filesystem::path& err, const std::filesystem::path& in) {
    std::string commandLine = quoteArgument(program);
    for (const std::string& arg : args) commandLine += " " + quoteArgument(arg);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritableFile(in, GENERIC_READ, OPEN_EXISTING);
    startup.hStdOutput = inheritableFile(out, GENERIC_WRITE, CREATE_ALWAYS);
    startup.hStdError = inheritableFile(err, GENERIC_WRITE, CREATE_ALWAYS);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    // The parent's copies are closed whether or not the process started; a started child keeps its
    // inherited handles.
    CloseHandle(startup.hStdInput);
    CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);
    if (!started) return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

#else

int spawnAndWait(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& out,
                 const std::filesystem::path& err, const std::filesystem::path& in) {
    std::vector<char*> argv;
    std::vector<std::string> storage = {program};
    storage.insert(storage.end(), args.begin(), args.end());
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets descriptors 0, 1 and 2 opened on these files before the program runs.
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return -1;
    int status = 0;
    // Also -1 when waiting fails or the child did not exit by itself, for example when a signal
    // ended it.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

#endif

}  // namespace

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& scratch, const std::string& input) {
    const auto out = scratch / "stdout.txt", err = scratch / "stderr.txt", in = scratch / "stdin.txt";
    // The temporary stream is destroyed at the end of the statement, so the input file is complete
    // and closed before the spawn.
    std::ofstream(in, std::ios::binary) << input;
    ProgramResult result;
    result.exitCode = spawnAndWait(program, args, out, err, in);
    // rawOut keeps the program's line endings as written; out and err are normalised.
    result.rawOut = readWhole(out);
    result.out = normalisedLines(result.rawOut);
    result.err = normalisedLines(readWhole(err));
    std::error_code ignored;
    // Removal errors are ignored, so a file that cannot be removed does not fail the run.
    for (const auto& file : {out, err, in}) std::filesystem::remove(file, ignored);
    return result;
}

std::string hostPath(const std::string& buildPath) {
#ifdef _WIN32
    // On Windows, a path beginning with '/' becomes a Z: path with backslashes; other paths are
    // returned unchanged.
    if (!buildPath.empty() && buildPath.front() == '/') {
        std::string path = "Z:" + buildPath;
        for (char& c : path) {
            if (c == '/') c = '\\';
        }
        return path;
    }
#endif
    return buildPath;
}

}  // namespace vesmarel::testing
