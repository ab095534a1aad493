// Linked only into brisven-engine-pausable, the engine the concurrency tests
// drive. When BRISVEN_TEST_PAUSE_AT names a pause point, the run stops there:
// it writes the point's name into the FIFO BRISVEN_TEST_PAUSE_DIR/reached
// (blocking until the test opens it) and then waits until the test opens and
// closes BRISVEN_TEST_PAUSE_DIR/resume. No clock is involved.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/pkg/pdf/pause_point.h"

namespace {

void WaitAtPausePoint(const char* point) {
  const char* at = std::getenv("BRISVEN_TEST_PAUSE_AT");
  const char* dir = std::getenv("BRISVEN_TEST_PAUSE_DIR");
  if (at == nullptr || dir == nullptr || std::strcmp(at, point) != 0) return;
  const std::string reached = std::string(dir) + "/reached";
  const std::string resume = std::string(dir) + "/resume";
  const int out = ::open(reached.c_str(), O_WRONLY | O_CLOEXEC);
  if (out >= 0) {
    (void)::write(out, point, std::strlen(point));
    ::close(out);
  }
  const int in = ::open(resume.c_str(), O_RDONLY | O_CLOEXEC);
  if (in >= 0) {
    char c;
    while (::read(in, &c, 1) > 0) {
    }
    ::close(in);
  }
}

const bool kInstalled = [] {
  brisven::pdf::g_pause_hook = WaitAtPausePoint;
  return true;
}();

}  // namespace
