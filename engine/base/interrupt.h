// Stopping a run cleanly on SIGINT, SIGTERM or SIGHUP.
//
// The first signal only records itself: the run notices it at its next
// CheckInterrupted, unwinds through its normal failure path (which removes
// its working file and temporaries) and reports the interruption. Long loops
// call CheckInterrupted as they go, so a run stops within moments wherever it
// is. A second signal means the caller will not wait: the handler runs the
// cleanup it was given, which must be async-signal-safe, and ends the process
// at once with 128 plus the signal number.
#pragma once

#include <string>

#include "engine/base/error.h"

namespace brisven::base {

// The payload of the error CheckInterrupted returns.
struct Interrupted {
  int signal;
};

// Installs the handlers. `on_second_signal` may be null.
void InstallInterruptHandlers(void (*on_second_signal)());

// The first signal received since the handlers were installed, 0 if none.
int InterruptSignal();

// No error while no signal has arrived; afterwards an error whose text is
// "interrupted by signal SIGTERM" (the signal's name) carrying Interrupted.
Status CheckInterrupted();

// "SIGINT", "SIGTERM", "SIGHUP", otherwise "signal N".
std::string SignalName(int signal);

}  // namespace brisven::base
