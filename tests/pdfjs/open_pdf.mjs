// Opens a PDF with pdf.js and a password given as UTF-8 bytes in hex (so any
// byte string reaches it unchanged); prints the page count. Exit status 0:
// opened; 2: password refused; 1: any other failure.
import { readFileSync } from "node:fs";
import { getDocument, PasswordResponses } from "pdfjs-dist/legacy/build/pdf.mjs";

const [path, hexPassword] = process.argv.slice(2);
// pdf.js takes the password as a JavaScript string and hashes it the way a
// browser user's typed text would be: handing it the decoded text is what
// "as typed" means here.
const password = Buffer.from(hexPassword, "hex").toString("utf8");
try {
  const doc = await getDocument({
    data: new Uint8Array(readFileSync(path)),
    password,
    verbosity: 0,
    isEvalSupported: false,
  }).promise;
  console.log(doc.numPages);
  await doc.destroy();
} catch (e) {
  if (e?.name === "PasswordException") {
    console.log(e.code === PasswordResponses.NEED_PASSWORD ? "need-password" : "incorrect-password");
    process.exit(2);
  }
  console.error(String(e));
  process.exit(1);
}
