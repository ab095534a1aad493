/*
 * Captures a shell command's merged output and exit status, by which the tools' presence is
 * judged.
 */
#include "engine/pdfcore/testing/command.h"

#include <sys/wait.h>

#include <cstdio>

namespace brisven::pdfcore::testing {

CommandResult Command(const std::string& cmd) {
  CommandResult r;
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = ::pclose(p);
  // A command killed by a signal gives -1, the same as a failed popen.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

bool HaveOracles() {
  return Command("qpdf --version").status == 0 && Command("pdftotext -v").status == 0;
}

}  // namespace brisven::pdfcore::testing
