// mutool run add_text.js in.pdf out.pdf text
// Adds one grey line of Helvetica at the bottom of every page and saves.
var doc = new PDFDocument(scriptArgs[0]);
var font = doc.addSimpleFont(new Font("Helvetica"), "Latin");
var n = doc.countPages();
for (var i = 0; i < n; ++i) {
  var page = doc.findPage(i);
  if (!page.Resources) page.Resources = doc.newDictionary();
  var res = page.Resources;
  if (!res.Font) res.Font = doc.newDictionary();
  res.Font.Fstamp = font;
  var extra = doc.addStream("q 0.5 g BT /Fstamp 12 Tf 270 23 Td (" + scriptArgs[2] + ") Tj ET Q", {});
  var contents = page.Contents;
  if (contents.isArray()) {
    contents.push(extra);
  } else {
    page.Contents = [contents, extra];
  }
}
doc.save(scriptArgs[1], "compress");
