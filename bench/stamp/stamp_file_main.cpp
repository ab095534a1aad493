// Stamps every page of a file with one line of grey text, as the visible
// label does, so the benchmark can time the toolkit's stamp on its own.
//   usage: stamp_file <in.pdf> <out.pdf> <text>
#include <cstdio>

#include "engine/pdfcore/ops/stamp_file.h"

int main(int argc, char** argv) {
  using namespace brisven::pdfcore;
  if (argc != 4) {
    std::fprintf(stderr, "usage: stamp_file <in.pdf> <out.pdf> <text>\n");
    return 2;
  }
  TextStampSettings s;
  s.text = argv[3];
  s.style.fill_rgb = s.style.stroke_rgb = {0.5, 0.5, 0.5};
  s.opacity = 0.75;
  s.offset_y = 20;
  if (auto st = StampTextFile(argv[1], argv[2], {}, s, DefaultWriteConfig()); !st) {
    std::fprintf(stderr, "stamp_file: %s\n", st.error().text().c_str());
    return 1;
  }
  return 0;
}
