/*
 * Records the first signal in an atomic that ordinary code polls, and makes a second one end the
 * process. The handler and the polling side share just that number. CheckInterrupted turns it into
 * an error, and it is not reset, so later checks fail too.
 */
#include "engine/base/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace brisven::base {
namespace {

std::atomic<int> first_signal{0};
void (*second_signal_cleanup)() = nullptr;

void OnSignal(int signal) {
  int expected = 0;
  // The exchange succeeds just from 0: SIGINT (2) is stored, and a later SIGTERM (15) leaves it
  // there and exits with 143.
  if (first_signal.compare_exchange_strong(expected, signal)) return;
  if (second_signal_cleanup != nullptr) second_signal_cleanup();
  ::_exit(128 + signal);
}

}  // namespace

void InstallInterruptHandlers(void (*on_second_signal)()) {
  static_assert(std::atomic<int>::is_always_lock_free, "used from a signal handler");
  // Set before the handlers are installed, since a signal may arrive as soon as sigaction returns.
  second_signal_cleanup = on_second_signal;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  ::sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocking call returns EINTR and its loop gets to look.
  action.sa_flags = 0;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) (void)::sigaction(signal, &action, nullptr);
}

int InterruptSignal() { return first_signal.load(std::memory_order_relaxed); }

Status CheckInterrupted() {
  const int signal = InterruptSignal();
  if (signal == 0) return {};
  return Fail(Error::Carrying("interrupted by signal " + SignalName(signal), Interrupted{signal}));
}

std::string SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signal);
  }
}

}  // namespace brisven::base
