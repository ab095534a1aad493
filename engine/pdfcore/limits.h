// Every bound the reader puts on what a file may make it do. Files are
// hostile until proven otherwise: each value here caps something a file
// controls (nesting, chain lengths, counts, decoded sizes) so that a damaged
// or crafted file ends in an error value instead of a crash, a hang or
// unbounded memory. Each limit has a fixture that hits it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brisven::pdfcore::limits {

// Arrays and dictionaries nested inside one object. Real documents stay
// below 20; the parser recurses once per level, so this also bounds the
// stack a single object can take.
inline constexpr int kMaxNestingDepth = 256;

// Cross-reference sections followed through /Prev (and /XRefStm). Each hop
// is an incremental update; documents with more than a few dozen are
// unheard of, and the visited set already stops loops.
inline constexpr int kMaxXrefSections = 1024;

// Highest object number the reader accepts. This is the classic
// implementation limit of PDF readers (2^23 - 1); it keeps a single
// forged number from sizing any table.
inline constexpr uint32_t kMaxObjectNumber = 8'388'607;

// Filters in one stream's /Filter array. Legitimate chains have one or two
// entries; a long chain is a decompression amplifier (each stage may
// multiply its input: RunLength by 64, Flate and LZW by about a thousand).
inline constexpr size_t kMaxFilterChain = 8;

// Decoded bytes of one stream (a cross-reference stream, an object stream,
// or any stream decoded on request), and of each stage of its chain. Every
// decoder enforces it itself, before the memory is taken.
inline constexpr size_t kMaxDecodedStreamBytes = size_t{64} << 20;

// A predictor's colour components per pixel (/Colors): no colour space has
// more (DeviceN allows 32).
inline constexpr int64_t kMaxPredictorColors = 32;
// A predictor's columns per row (/Columns): an image wider than this is not
// a real image. With the colour and bit-depth caps it keeps row sizes well
// inside 64 bits.
inline constexpr int64_t kMaxPredictorColumns = int64_t{1} << 31;

// Decoded bytes of all streams the reader decodes for one document. Object
// streams stay decoded for the life of the document, so this also bounds
// the memory they hold.
inline constexpr size_t kMaxDecodedDocumentBytes = size_t{256} << 20;

// Decoded bytes the verification digests may inflate for one document.
// The data only passes through the digest, so this bounds time, not
// memory; a stream past the per-stream limit is taken as stored instead.
inline constexpr size_t kMaxVerifyDecodedBytes = size_t{1} << 30;

// Objects one object stream may declare (/N). Each needs at least four
// bytes of header ("1 0 "), so real streams hold far fewer; the cap keeps
// the header table small before the data has been looked at.
inline constexpr int64_t kMaxObjectsPerStream = 1'000'000;

// Object loads in progress at once: loading an object may need its
// indirect /Length, or the object stream that holds it, which may need
// another object. Chains longer than this are cycles or abuse.
inline constexpr int kMaxResolveDepth = 32;
// Passes of the duplicate merge in one rewrite: a merge can make more
// resources identical (images whose soft masks were merged), which the
// next pass merges. Real files settle in two or three.
inline constexpr int kMaxMergePasses = 4;

// References followed from one reference to a value that is again only a
// reference (1 0 obj 2 0 R endobj ...).
inline constexpr int kMaxReferenceChain = 32;

// Levels of the page tree. Real trees are a handful of levels deep; a
// degenerate tree (one kid per node) could otherwise walk every object.
inline constexpr int kMaxPageTreeDepth = 256;

// Levels of an interactive form's field tree, followed down /Kids or up
// /Parent. Real forms nest a few levels; the bound keeps a forged chain
// from walking the whole document.
inline constexpr int kMaxFieldTreeDepth = 64;

// What the search for a PDF/A claim reads of an XMP packet: its first
// bytes, the namespace prefixes bound to the identification schema, and
// how far a tag or a quoted value may run. Real packets are kilobytes with
// one such prefix; the bounds keep a crafted packet from making the
// search quadratic.
inline constexpr size_t kMaxXmpScanBytes = size_t{16} << 20;
inline constexpr size_t kMaxXmpSchemaPrefixes = 16;
inline constexpr size_t kMaxXmpMarkupSpan = 1024;

// Where the %PDF- header may start. Some producers put junk before it.
inline constexpr size_t kHeaderSearchWindow = 1024;

// Characters of a stamp's text on one page once its placeholders are
// filled in (line breaks count as the two characters they are written
// with). A footer holds a line or a few; this refuses labels that would
// take the stamp's time and memory, page after page, for nothing readable.
inline constexpr size_t kMaxStampTextCharacters = 4096;

// Page ranges a message lists one by one ("1-3, 5, 9-12"); the rest are
// counted, so a document of alternating pages cannot make a message of
// megabytes.
inline constexpr size_t kMaxListedPageRanges = 20;

// A font file a label is drawn with is read whole; the listed fonts are a
// few megabytes.
inline constexpr uint64_t kMaxStampFontFileBytes = 64ull << 20;

// Characters a message names one by one; the rest are counted.
inline constexpr size_t kMaxListedCodePoints = 20;

}  // namespace brisven::pdfcore::limits
