// Linked only into brisven-engine-pausable, the engine the concurrency tests
// drive. When BRISVEN_TEST_PAUSE_AT names a pause point, the run stops there:
// it writes the point's name into the FIFO BRISVEN_TEST_PAUSE_DIR/reached
// (blocking until the test opens it) and then waits until the test opens and
// closes BRISVEN_TEST_PAUSE_DIR/resume. No clock is involved. A run stops
// at its point once: a point inside a loop, or one a retry passes again,
// lets the run go on afterwards.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/base/pause_point.h"

namespace {

void WaitAtPausePoint(const char* point) {
  const char* at = std::getenv("BRISVEN_TEST_PAUSE_AT");
  const char* dir = std::getenv("BRISVEN_TEST_PAUSE_DIR");
  if (at == nullptr || dir == nullptr || std::strcmp(at, point) != 0) return;
  static bool stopped = false;
  if (stopped) return;
  stopped = true;
  const std::string reached = std::string(dir) + "/reached";
  const std::string resume = std::string(dir) + "/resume";
  // A signal does not end the wait: the test decides when the run goes on,
  // also after signalling it.
  int out;
  do {
    out = ::open(reached.c_str(), O_WRONLY | O_CLOEXEC);
  } while (out < 0 && errno == EINTR);
  if (out >= 0) {
    (void)::write(out, point, std::strlen(point));
    ::close(out);
  }
  int in;
  do {
    in = ::open(resume.c_str(), O_RDONLY | O_CLOEXEC);
  } while (in < 0 && errno == EINTR);
  if (in >= 0) {
    char c;
    for (;;) {
      const ssize_t n = ::read(in, &c, 1);
      if (n > 0 || (n < 0 && errno == EINTR)) continue;
      break;
    }
    ::close(in);
  }
}

const bool kInstalled = [] {
  brisven::base::g_pause_hook = WaitAtPausePoint;
  return true;
}();

}  // namespace
