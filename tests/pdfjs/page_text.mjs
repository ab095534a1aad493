// Prints the text pdf.js extracts from one page (1-based), its items joined
// by spaces, as a JSON string on the last line (pdf.js prints its own
// warnings before it). Needs no canvas: text extraction parses the fonts
// and their /ToUnicode maps only. Exit status 0: extracted; 1: any failure.
import { readFileSync } from "node:fs";
import { getDocument } from "pdfjs-dist/legacy/build/pdf.mjs";

const [path, pageNumber] = process.argv.slice(2);
try {
  const doc = await getDocument({
    data: new Uint8Array(readFileSync(path)),
    verbosity: 0,
    isEvalSupported: false,
  }).promise;
  const page = await doc.getPage(Number(pageNumber));
  const content = await page.getTextContent();
  console.log(JSON.stringify(content.items.map((item) => item.str).join(" ")));
  await doc.destroy();
} catch (e) {
  console.error(String(e));
  process.exit(1);
}
