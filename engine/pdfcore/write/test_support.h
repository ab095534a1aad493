// Helpers for the writer's tests: small hand-made PDF files, a scratch
// directory, and the outside programs that judge our output.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace brisven::pdfcore::testing_support {

// A file whose objects are `bodies` (object i + 1, generation 0) with a
// classic cross-reference table and `trailer_extra` inside the trailer
// dictionary beside /Size.
inline std::string BuildPdf(const std::vector<std::string>& bodies,
                            const std::string& trailer_extra, const std::string& version = "1.4") {
  std::string out = "%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f\r\n";
  for (size_t off : offsets) {
    char line[21];
    std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", off);
    out.append(line, 20);
  }
  out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " " + trailer_extra +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// A stream object's body with a correct /Length.
inline std::string StreamBody(const std::string& dict_entries, const std::string& data) {
  return "<< " + dict_entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// The usual one-page skeleton: 1 catalog, 2 pages, 3 page, 4 content, 5
// font. `catalog_extra` goes into the catalog.
inline std::vector<std::string> OnePage(const std::string& text,
                                        const std::string& catalog_extra = "") {
  return {
      "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      StreamBody("", "BT /F1 12 Tf 20 150 Td (" + text + ") Tj ET"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
}

struct CommandResult {
  int status = -1;
  std::string out;  // standard output and error together
};

inline CommandResult Command(const std::string& cmd) {
  CommandResult r;
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

inline bool HaveOracles() {
  return Command("qpdf --version").status == 0 && Command("pdftotext -v").status == 0;
}

// A directory of its own for one test, removed with the object.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name)
      : path_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(const std::string& file) const { return (path_ / file).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace brisven::pdfcore::testing_support
