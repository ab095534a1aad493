/*
 * Picks the command from the first argument, passes it the rest and turns its outcome into the
 * process's exit status. The batch and verify commands return their status themselves, while
 * secure returns an error that is printed and mapped here.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "engine/base/interrupt.h"
#include "engine/base/temporaries.h"
#include "engine/cmd/brisven-engine/batch.h"
#include "engine/cmd/brisven-engine/secure.h"
#include "engine/cmd/brisven-engine/verify.h"
#include "engine/pkg/receipt/codes.h"

int main(int argc, char** argv) {
  using brisven::cmd::exitError;
  if (argc < 2) {
    brisven::cmd::printUsage(stdout);
    return 1;
  }
  const std::string command = argv[1];
  if (command == "help" || command == "-h" || command == "--help") {
    brisven::cmd::printUsage(stdout);
    return 0;
  }
  if (command == "batch") {
    return brisven::cmd::runBatch(std::vector<std::string>(argv + 2, argv + argc), stdout, stderr);
  }
  if (command == "verify") {
    brisven::base::InstallInterruptHandlers(brisven::base::RemoveTemporariesNow);
    return brisven::cmd::runVerify({argv + 2, argv + argc}, stdin, stdout, stderr);
  }
  if (command != "secure") {
    std::fprintf(stderr, "unknown command: %s\n", command.c_str());
    brisven::cmd::printUsage(stderr);
    return 1;
  }
  std::vector<std::string> args(argv + 2, argv + argc);
  // Installed before the command runs, so that a signal during the work can have temporaries
  // removed.
  brisven::base::InstallInterruptHandlers(brisven::base::RemoveTemporariesNow);
  auto status = brisven::cmd::runSecure(args, stdout, stderr);
  if (status) return 0;
  const std::string line = status.error().text() + "\n";
  (void)std::fwrite(line.data(), 1, line.size(), stderr);
  // Only errors that carry a receipt code get a status derived from it; others, such as flag
  // errors, exit with 1.
  if (const exitError* e = status.error().Find<exitError>()) {
    return brisven::receipt::ExitCodeForError(e->code);
  }
  return 1;
}
