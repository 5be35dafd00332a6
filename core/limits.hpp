// Every numeric bound of the library in one table: how deep input may nest,
// how often something may be copied or expanded, and how much work or memory
// one conversion may spend. Each entry gives its value, why it exists, and
// the README "Limitations" entry that tells users about it ("none" for bounds
// users cannot observe). Readers and writers use these names, directly or
// through a local alias; none declares a bound of its own.
//
// What is not here: the fixed rules of a format (column widths, a format's
// own maximum field sizes and identifier lengths, the range of an integer
// type a field is stored in), and tuning constants that change speed but no
// result (allocator page sizes, cache sizes, where recursion hands over to
// work lists).
//
// Budgets are written as "per unit of input, plus a base" or "at least a
// floor"; the caller scales them with readers::budget::scaled_allowance or a
// plain expression, as before.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velorin::core::limits {

// ---------------------------------------------------------------------------
// README: "Limits against amplifying input"

// Table rows are padded to their table's width with filler cells. A filler
// cell costs little in the input and a couple of hundred bytes in memory, so
// the cells a conversion may add are bounded in bytes: 16 per input byte, at
// least 32 MiB, at 256 bytes a cell.
inline constexpr std::size_t kFillerBytesPerInputByte = 16;
inline constexpr std::size_t kFillerMinimumBytes = std::size_t{32} << 20;
inline constexpr std::size_t kFillerCellBytes = 256;

// Note and reference copies of the markdown reader: every reference carries
// its own copy of a note's text or a link's target, so a note referenced
// without end would multiply the input. Counted in characters of copied
// text: 16 per input byte, at least 1,000,000.
inline constexpr std::size_t kMarkdownCopyCharsPerInputByte = 16;
inline constexpr std::size_t kMarkdownCopyCharsMinimum = 1'000'000;

// Org note copies: the same danger, but an Org note is a list of blocks that
// is copied whole, so it is counted in its encoded size (markup included):
// 8 bytes per input byte, at least 4 MiB. Past it a reference gets an empty
// note.
inline constexpr std::size_t kOrgCopyBytesPerInputByte = 8;
inline constexpr std::size_t kOrgCopyBytesMinimum = std::size_t{4} << 20;

// MediaWiki notes, tags and cells are parsed again at every level they nest;
// code points parsed again in all: 1 per input code point, at least 2 Mi
// (so the input is parsed at most twice over).
// Deeper content stays plain text.
inline constexpr std::size_t kMediaWikiReparsePerInput = 1;
inline constexpr std::size_t kMediaWikiReparseMinimum = 2 << 20;

// Open elements of HTML (and so EPUB) input and open blocks of man input.
// Deeper markup adds no level; its content stays in order inside the
// deepest one. (Links, paragraphs and table parts up to their cell may stay
// open to twice this.)
inline constexpr std::size_t kMarkupNesting = 10'000;

// ---------------------------------------------------------------------------
// README: the HTML reader entry ("MathML nested deeper than 8,192 levels...")

// MathML levels converted to TeX; the converter recurses once per level.
inline constexpr std::size_t kMathMLDepth = 8192;
// Endnotes of HTML input are converted once and copied into each reference:
// their converted size over all references may be 65,536 + 4 x the tree's
// nodes; later references get empty notes.
inline constexpr std::size_t kHtmlEndnoteBase = 65536;
inline constexpr std::size_t kHtmlEndnotePerNode = 4;
// Short rows of a MathML table are padded to the widest row while 4,096 + 4
// x the cells present pay for it; past that rows keep their own cells.
inline constexpr std::size_t kMathMLPaddingBase = 4096;
inline constexpr std::size_t kMathMLPaddingPerCell = 4;

// ---------------------------------------------------------------------------
// README: the reStructuredText entry

// Include directives: nesting, files and bytes per conversion. A file that
// includes itself twice would otherwise be read 2^64 times.
inline constexpr std::size_t kRstIncludeDepth = 64;
inline constexpr std::size_t kRstIncludeBytes = std::size_t{64} << 20;
inline constexpr std::size_t kRstIncludedFiles = 1000;
// Nested regions (quotes, items, definitions, directive bodies) parsed; each
// is a dedented copy of its lines, so deep nesting copies the text once per
// level. The copies of a whole read: 12 x the input bytes + 16 MiB.
inline constexpr std::size_t kRstNesting = 128;
inline constexpr std::size_t kRstNestedBytesPerInputByte = 12;
inline constexpr std::size_t kRstNestedBytesBase = std::size_t{16} << 20;
// Inline markup parsed again inside inline markup (link texts, substitution
// bodies).
inline constexpr std::size_t kRstInlineNesting = 64;
// Text that substitution and footnote references copy in: a byte of it
// builds 40 to 90 bytes of tree, so the document's bytes / 32 + 512 KiB;
// past it a reference stays as written.
inline constexpr std::size_t kRstSubstitutionBytesInputDivisor = 32;
inline constexpr std::size_t kRstSubstitutionBytesBase = std::size_t{512} << 10;
// Custom roles followed from a role's name (each based on the next), and
// the classes one use of a role gathers along its chain; a longer chain
// ends as a cycle does.
inline constexpr std::size_t kRstRoleChain = 32;
inline constexpr std::size_t kRstRoleClasses = 64;
// Steps spent tracing the cells of one grid table: 64 per byte of its
// drawing + 4,096; a table that needs more reads as text.
inline constexpr std::size_t kRstGridStepsPerByte = 64;
inline constexpr std::size_t kRstGridStepsBase = 4096;

// ---------------------------------------------------------------------------
// README: the LaTeX input entry

// User macros: nested expansions, expansions per document, and the text
// they may push: 16 x the input + 4 MiB. Past that a macro is an unknown
// command.
inline constexpr std::uint32_t kLatexExpansionDepth = 200;
inline constexpr std::uint32_t kLatexExpansions = 100000;
inline constexpr std::uint64_t kLatexPushedPerInputByte = 16;
inline constexpr std::uint64_t kLatexPushedBase = 4194304;
// What expanded text may build, in bytes of the tree (each character read
// from it, and 32 a node made from it, more a nested level, a quotation or a
// citation): 64 per input byte + 8 MiB. Past that no macro expands and
// expanded text not yet read is dropped, but for the closing braces and
// \end{...} of the groups it opened.
inline constexpr std::uint64_t kLatexMadePerInputByte = 64;
inline constexpr std::uint64_t kLatexMadeBase = 8388608;
// Child parsers (footnotes, table cells, citation notes, author names) each
// re-read their group.
inline constexpr std::uint32_t kLatexChildDepth = 32;
// The characters child parsers hold at once (groups inside groups copy the
// same text again): 4 per input character + 1 Mi. Past that a note's group
// is read in place, other groups give nothing.
inline constexpr std::uint64_t kLatexChildCharsPerInputByte = 4;
inline constexpr std::uint64_t kLatexChildCharsBase = 1048576;
// Column specifications: columns of a repeated group, and groups repeated
// inside one another.
inline constexpr std::size_t kLatexSpecColumns = 10000;
inline constexpr unsigned kLatexSpecNesting = 16;
// A brace group is read as a table's only when the table starts within this
// many characters of spaces and comments.
inline constexpr std::size_t kLatexTableLook = 256;
// A line break's spacing argument ("\\[2pt]", brackets included) is looked
// for within this many characters; a longer one is text.
inline constexpr std::size_t kLatexLineBreakArgument = 256;

// ---------------------------------------------------------------------------
// README: the man input entry

// Macro expansion per page: lines, and bytes of expanded lines; bytes of
// interpolated strings; strings interpolated inside strings. A byte
// expanded builds 40 to 100 bytes of tree, so the byte budgets grow with
// the page: the page's bytes + 256 KiB of expanded lines (generated pages
// expand their indentation macros to as much as the page itself), a
// quarter of them + 256 KiB of strings, each at most 4 MiB.
inline constexpr std::uint64_t kManExpansionLines = 100000;
inline constexpr std::uint64_t kManStringBytesInputDivisor = 4;
inline constexpr std::uint64_t kManExpandedBytesBase = 262144;
inline constexpr std::uint64_t kManExpandedBytesMaximum = 4194304;
inline constexpr unsigned kManStringDepth = 8;

// ---------------------------------------------------------------------------
// README: the EPUB entry

// A note is converted into at most this many of its references per document
// (DOCX) or per content document (EPUB), so a large note referenced without
// end cannot multiply the output. Later references get an empty note (EPUB)
// or none (DOCX). README: the EPUB entry and "Other bounds".
inline constexpr std::size_t kNoteCopiesPerDocument = 16;
// A chapter listed again in the spine is converted at most this many times,
// and the repeats share as many bytes as the spine's documents hold, at
// least 1 MiB.
inline constexpr std::size_t kEpubSpineRepeats = 16;
inline constexpr std::size_t kEpubRepeatMinimumBytes = std::size_t{1} << 20;
// Open elements of the container and package documents.
inline constexpr std::size_t kEpubXmlDepth = 256;
// Raw HTML nested deeper than this in a chapter is left out rather than
// checked for well-formedness (as the package readers' XML depth).
inline constexpr std::size_t kEpubRawHtmlDepth = 3072;
// Elements open at once in raw Office markup the DOCX writer reads for the
// blocks it writes; deeper ones are read as empty.
inline constexpr std::size_t kDocxRawMarkupDepth = 3072;

// ---------------------------------------------------------------------------
// README: "Writers on deeply nested trees"

// Text that writers add for nesting grows with the square of the depth:
// max(1,000,000, 16 x the tree's size) characters per conversion.
inline constexpr std::size_t kNestingTextMinimum = 1'000'000;
inline constexpr std::size_t kNestingTextPerTreeUnit = 16;
// Tables inside table cells are laid out up to this height (the levels of
// tables they hold) and while the allowance above pays this many x the
// square of the height.
inline constexpr std::size_t kLaidOutTableHeight = 16;
inline constexpr std::size_t kLaidOutTableCostPerSquare = 16;
// LaTeX: a cell of a natural-width column is set one box per line, its
// markup opened again on every line; past this many reopened levels in a
// cell it is set as a paragraph in a minipage instead, where a break stays
// inside the markup.
inline constexpr std::size_t kLatexCellReopenedMarkup = 4096;
// Org: emphasis around code, math or a link target holding a mark that would
// end it is ended before the piece and opened again after it, this many
// levels out from the piece; levels further out stay whole across it (each
// would write its marks again at every such piece).
inline constexpr std::size_t kOrgSplitEmphasisDepth = 16;
// Org: emphasis around a link is also split for such a piece inside the
// link's text while the links in that text nest at most this deep (a link
// alone counting one); text holding deeper links is not checked, as each
// emphasis around would check every level of it again.
inline constexpr std::size_t kOrgCheckedLinkHeight = 16;
// OPML: outlines are indented two spaces a level down to this depth; deeper
// ones start at its indent, since each level would indent every line below
// it again (the nesting stays in the elements).
inline constexpr std::size_t kOpmlIndentDepth = 32;
// reStructuredText: token visits per conversion spent keeping footnote
// references out of markup nested in markup (which cannot hold them); past
// them a reference stays where it falls.
inline constexpr std::size_t kRstNoteHoistVisits = std::size_t{1} << 24;

// ---------------------------------------------------------------------------
// README: the markdown reader entry ("traces grid tables ...")

// Steps tracing the cells of a grid table that spans rows or columns: 16 per
// character of the table. The corners visited: 4,096. The slots of the
// grid: 4 per cell + 4,096. A grid that needs more reads as text.
inline constexpr std::size_t kGridTraceStepsPerChar = 16;
inline constexpr std::size_t kGridCorners = 4096;
inline constexpr std::size_t kGridSlotsPerCell = 4;
inline constexpr std::size_t kGridSlotsBase = 4096;

// ---------------------------------------------------------------------------
// README: "A formula's own macros" and the formula entry before it

// Macro expansion of one formula: expansions, the list length at which a
// further pass may start, the list length a replacement may reach, growth
// per token plus an allowance, and the copying over all passes (times the
// growth allowance).
inline constexpr std::size_t kMathExpansions = 4096;
inline constexpr std::size_t kMathPassCeiling = 65536;
inline constexpr std::size_t kMathListTokens = 1048576;
inline constexpr std::size_t kMathGrowthPerToken = 16;
inline constexpr std::size_t kMathGrowthAllowance = 65536;
inline constexpr std::size_t kMathCopyFactor = 256;
// Atom reads per token of the expanded formula + a base: a failed optional
// argument is read again as content, so nested failures would double the
// work at every level.
inline constexpr std::size_t kMathReadsPerToken = 64;
inline constexpr std::size_t kMathReadsBase = 4096;
// Pairs of \lVert ... \rVert nest; each level's text is copied into the one
// around it.
inline constexpr std::size_t kMathBarDepth = 64;
// Groups and environments the formula parser reads inside one another, and
// scripts chained in one list.
inline constexpr int kMathParseDepth = 64;
inline constexpr std::size_t kMathScriptChain = 63;
// Primes on one atom, counted in a byte; further primes are not counted.
inline constexpr std::size_t kMathPrimes = 255;
// Lists nested in a formula that the MathML and Office Math writers render
// (DOCX formulas deeper stay TeX).
inline constexpr unsigned kMathRenderDepth = 256;

// ---------------------------------------------------------------------------
// README: the ODT entry ("ODT input reads lists nested deeper than 3,072
// XML levels with the innermost content cut")

// Open elements of every XML part of a DOCX or ODT package.
inline constexpr std::size_t kPackageXmlDepth = 3072;
// Spaces one ODT space element may stand for, and all of them together:
// max(1,000,000, input bytes) (the readers' allowance for other units they
// make up).
inline constexpr std::uint64_t kOdtSpaces = 100000;
inline constexpr std::size_t kMadeUpUnitsMinimum = 1'000'000;
// Columns of an ODT table; cells spanning past it are cut.
inline constexpr std::int32_t kOdtRepeatedColumns = 10000;
// Parent styles followed from an ODT style (a loop in the chain ends there).
inline constexpr int kOdtStyleChain = 64;
// Text a package reader copies from one part into every place that refers
// to it (an ODT formula object's TeX after its first frame, the target of a
// DOCX relationship in each link and picture): the copies share max(1 MiB,
// bytes the package holds). Past it an ODT frame reads as its other content
// (a replacement image), a DOCX link as its text, and a DOCX picture is left
// out.
inline constexpr std::size_t kPackageCopyMinimumBytes = std::size_t{1} << 20;

// ---------------------------------------------------------------------------
// README: "Document JSON nests at most 128 arrays and objects"

// Document JSON and highlighting theme JSON: open arrays and objects, the
// outermost counted.
inline constexpr std::size_t kJsonDepth = 128;
// The notebook reader's JSON keeps its own bound, one level less, as its
// format's readers are promised.
inline constexpr unsigned kNotebookJsonDepth = 127;

// ---------------------------------------------------------------------------
// README: "Highlighting reads each line ..."

// What patterns read past their first window is charged to the line, which
// may spend 16 x its length + 64 KiB; past it the rest of the line is one
// plain token.
inline constexpr std::size_t kHighlightFirstWindow = 256;
inline constexpr std::size_t kHighlightScanPerByte = 16;
inline constexpr std::size_t kHighlightScanAllowance = 65536;
// Tokenizing steps per line, nested IncludeRules, backtracking steps of one
// pattern search, and steps at one position before a context loop is broken.
inline constexpr std::size_t kHighlightStepsPerLine = 100000;
inline constexpr int kHighlightIncludeDepth = 100;
inline constexpr std::uint32_t kHighlightMatchSteps = 1000000;
inline constexpr std::size_t kHighlightStallSteps = 64;

// ---------------------------------------------------------------------------
// README: "Other bounds against hostile input"

// Markdown: the depth below which containers take block starts, so 128
// levels (deeper lines are text); nested inline parses (inline notes,
// citation groups) and the bytes they re-read per byte of the top-level text
// + a base; the nesting of a YAML metadata block (deeper ones do not parse,
// a metadata error); scan steps for TeX math and link destinations per byte
// + a base.
inline constexpr unsigned kMarkdownBlockDepth = 127;
inline constexpr int kMarkdownInlineNesting = 256;
inline constexpr std::size_t kMarkdownNestedBytesPerByte = 8;
inline constexpr std::size_t kMarkdownNestedBytesBase = 4096;
inline constexpr int kYamlDepth = 512;
inline constexpr std::size_t kMarkdownMathScanPerByte = 8;
inline constexpr std::size_t kMarkdownLinkScanPerByte = 16;
inline constexpr std::size_t kMarkdownScanBase = 64;
// A paragraph's code spans take their tabs from its unexpanded text by one
// forward walk; a walk past 4 steps per byte of the paragraph + 64 gives up
// and the rest of its spans keep the expanded spaces.
inline constexpr std::size_t kMarkdownKeptTabsStepsPerByte = 4;
inline constexpr std::size_t kMarkdownKeptTabsStepsBase = 64;

// Wiki and Org inline scans that look ahead for closing markup (emphasis,
// images, links): 8 steps per character + 64, at most 200,000, per run of
// text; past it the markup stays text. The same bound in every reader, so
// that no reader is quadratic on unclosed markup.
inline constexpr std::size_t kScanStepsPerChar = 8;
inline constexpr std::size_t kScanStepsBase = 64;
inline constexpr std::size_t kScanStepsCap = 200000;
// The steps allowed for a run of `chars` characters.
constexpr std::size_t scan_steps(std::size_t chars) {
  return chars > (kScanStepsCap - kScanStepsBase) / kScanStepsPerChar ? kScanStepsCap
                                                                      : kScanStepsPerChar * chars + kScanStepsBase;
}

// Nesting of the wiki readers: Jira blocks and inlines, DokuWiki constructs,
// MediaWiki block and inline parses.
inline constexpr unsigned kJiraNesting = 32;
inline constexpr unsigned kDokuWikiNesting = 32;
inline constexpr std::uint32_t kMediaWikiNesting = 64;
// MediaWiki cell spans, as the wiki itself caps them.
inline constexpr std::int32_t kMediaWikiColSpan = 1000;
inline constexpr std::int32_t kMediaWikiRowSpan = 65534;

// Org: nested block parses (deeper lines are one paragraph) and inline
// constructs parsed again inside one another.
inline constexpr std::size_t kOrgBlockDepth = 64;
inline constexpr std::size_t kOrgInlineDepth = 32;

// DOCX: the depth below a paragraph up to which containers are entered (128
// levels; deeper ones are dropped with their content), list levels, notes
// inside notes, and based-on links followed from a style (the style itself
// counted).
inline constexpr std::size_t kDocxContainerDepth = 127;
inline constexpr std::size_t kDocxListDepth = 255;
inline constexpr std::size_t kDocxNoteDepth = 8;
inline constexpr std::size_t kDocxStyleChain = 33;

// DOCX and RTF: Word's list levels, 0 to 8. DOCX keeps a tenth level, as
// LibreOffice does; RTF reads a deeper level as the last.
inline constexpr std::int32_t kWordListLevels = 9;

// RTF: open groups (deeper groups are dropped whole), list levels built
// inside one another, tables inside table cells (deeper ones are read at
// this depth), and based-on links followed to find a style's outline level.
inline constexpr unsigned kRtfGroupDepth = 512;
inline constexpr std::size_t kRtfListDepth = 256;
inline constexpr std::size_t kRtfTableDepth = 32;
inline constexpr std::size_t kRtfStyleChain = 33;

// Native input: open brackets, parentheses and braces at once.
inline constexpr std::size_t kNativeNesting = 10000;

// ZIP input: what one archive may unpack to in total, 100 x its size, at
// least 256 MiB and at most 4 GiB; a declared size beyond what DEFLATE can
// reach (1,032 x the compressed size) never sizes an allocation.
inline constexpr std::uint64_t kZipExpansionPerByte = 100;
inline constexpr std::uint64_t kZipExpansionFloor = 268435456ull;
inline constexpr std::uint64_t kZipExpansionCeiling = 4294967296ull;
inline constexpr std::uint64_t kDeflateRatio = 1032;

// Templates: nested `if` and `for`, nested partials, nodes visited by one
// render, and spaces of padding.
inline constexpr std::size_t kTemplateNesting = 64;
inline constexpr std::size_t kTemplatePartialDepth = 64;
inline constexpr std::uint64_t kTemplateSteps = std::uint64_t{1} << 26;
inline constexpr std::uint64_t kTemplatePadding = std::uint64_t{1} << 24;

// Writers: attribute JSON of notebook output nested deeper falls back to its
// string form; DOCX table merges (grid marks and continuation cells) stop
// past 1,000,000 + 8 x the table's cells.
inline constexpr std::size_t kNotebookAttributeDepth = 1000;
inline constexpr std::uint64_t kDocxMergeBase = 1'000'000;
inline constexpr std::uint64_t kDocxMergePerCell = 8;
// Typst stops on deep nesting: containers are written as such up to this
// many nesting units (2 a list or div, 4 a quote, 6 a term list, table or
// figure); deeper ones are written flat.
inline constexpr std::size_t kTypstNesting = 48;
// Office and Typst tables add columns for cells past their declared ones
// while padding the other rows to them takes at most 1,000,000 + 8 x the
// table's cells; cells past that are cut (Typst starts a new row with
// them). Typst spends the same again on its short rows' empty cells and the
// columns it visits placing row spans.
inline constexpr std::uint64_t kAddedColumnCellsBase = 1'000'000;
inline constexpr std::uint64_t kAddedColumnCellsPerCell = 8;
// DOCX and ODT: passes that widen a table's grid for cells that rows
// continued from above push past it; each pass places every row again.
inline constexpr int kGridWidenRounds = 8;
// Text tables: cells are measured at this width (no paragraph reaches it),
// and from this depth of nested grid tables on, columns share the width
// evenly instead of being measured (each level would double the work). Org
// cells are never wrapped: their width.
inline constexpr std::size_t kTableMeasureWidth = 100000;
// DokuWiki: the bytes of empty items that reopen lists cut by a table, rule
// or heading in an item: enough for a cut at every level of a list some
// twenty deep, and in proportion to the document.
inline constexpr std::size_t kDokuWikiReopenPerTreeUnit = 16;
inline constexpr std::size_t kDokuWikiReopenMinimum = 4096;
inline constexpr std::size_t kTableMeasuredDepth = 6;
inline constexpr std::size_t kOrgCellWidth = 1000000;

// Comparing inlines with a text (is a link's text its own URL?) walks at
// most 64 + 8 x the text's bytes of the links and images inside them before
// answering no.
inline constexpr std::size_t kPlainCompareBase = 64;
inline constexpr std::size_t kPlainComparePerByte = 8;

// ---------------------------------------------------------------------------
// README: none (stack, not input)

// Deep trees are read and written on big stacks rather than refused: the
// deep-stack worker thread, the stack a render step wants (and the segment
// it gets when less remains), and the red zone and segment of the writers'
// stack guard.
inline constexpr std::size_t kDeepStackBytes = 268435456;
inline constexpr std::size_t kRenderStackBytes = 268435456;
inline constexpr std::size_t kWriterStackRedZone = 131072;
inline constexpr std::size_t kWriterStackSegment = 33554432;

}  // namespace velorin::core::limits
