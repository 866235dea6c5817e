// How light ends when it is interrupted: SIGINT (Ctrl-C), SIGTERM or SIGHUP,
// or on Windows Ctrl-C, Ctrl-Break or the console closing.
#pragma once

namespace vesmarel::cli {

// While it lives, an interruption ends the program at once, whatever it is
// doing, with one line on standard error ("vesmarel-cli: stopped by
// SIGTERM") and the exit code 128 + the signal's number (130, 143, 129; on
// Windows 130 for Ctrl-C and Ctrl-Break, 129 for the console closing).
//
// Ending at once is safe at every moment: nothing is written until every
// room is lit; a save removes its temporary file before the program ends,
// and an in-place write finishes (or puts the old bytes back) first, so the
// target is always the whole old file or the whole new one. The threads of
// a run block the signals, so that the handler runs on the thread that
// saves, which holds them back during an in-place write. Signals that the
// program was started to ignore stay ignored.
class InterruptsEndTheRun {
public:
    InterruptsEndTheRun();
    ~InterruptsEndTheRun();
    InterruptsEndTheRun(const InterruptsEndTheRun&) = delete;
    InterruptsEndTheRun& operator=(const InterruptsEndTheRun&) = delete;

    // Whether a progress line stands on the terminal: the last line then
    // starts on a line of its own.
    static void progressLineShown(bool shown);
};

}  // namespace vesmarel::cli
