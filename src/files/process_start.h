#pragma once

#include <signal.h>

namespace zendrik {

// What every program of the suite settles first thing in main(), before Qt
// or anything else opens a descriptor:
//
// - A program started with descriptor 0, 1 or 2 closed (`prog <&-`, a daemon
//   manager) would hand that number to the next file it opens: Qt's event
//   notifier, the serial port, a settings file. A read of standard input
//   would then wait on the notifier, and a message meant for standard error
//   would land in the port or the file. Each closed one gets /dev/null
//   instead, and is remembered.
// - The disposition of every signal is noted, so that one ignored at start
//   (`nohup`, a background job of a shell) is left ignored by the handlers
//   installed later.
void settleProcessStart();

// True when descriptor `fd` (0, 1 or 2) was closed when the program started.
bool wasClosedAtStart(int fd);

// True when `sig` was ignored when the program started. Before
// settleProcessStart() has run (a test calling the code directly), whether
// it is ignored now.
bool ignoredAtStart(int sig);

// Installs `action` for `sig` unless the signal was ignored at start, which
// then stays ignored. Returns whether it was installed; `previous` (when
// given) receives the disposition replaced, for restoring it.
bool catchUnlessIgnored(int sig, const struct sigaction& action, struct sigaction* previous = nullptr);

}  // namespace zendrik
