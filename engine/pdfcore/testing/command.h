// Running the outside programs that judge our output (qpdf, pdftotext).
#pragma once

#include <string>

namespace brisven::pdfcore::testing {

struct CommandResult {
  int status = -1;
  std::string out;  // standard output and error together
};

// Runs `cmd` through the shell.
CommandResult Command(const std::string& cmd);

// Whether both qpdf and pdftotext can be run.
bool HaveOracles();

}  // namespace brisven::pdfcore::testing
