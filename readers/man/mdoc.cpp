/*
 * Renders the words of one mdoc line as roff text with font escapes, split into pieces wherever a
 * link begins or ends. A renderer takes the line's first macro, then goes on through the words,
 * handing callable ones to the macro code and printing the rest. Spacing is decided just before
 * something is printed, from flags that openers, closers and "Ns" leave behind. What must outlast
 * a line, such as the page's name, the spacing mode and an open function, lives in the page object
 * passed in. Lookup tables supply fonts, enclosures and long names, and separate helpers format
 * references and volume titles.
 */
#include "readers/man/mdoc.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace velorin::readers::man::mdoc {

namespace {

// Close joins the text before it, Open joins the text after it, and Middle is spaced like a word
// but stays in roman.
enum class Delim : unsigned char { None, Open, Close, Middle };

// Quoting a lone "." or "(" makes it an ordinary word, and so does a second character: ".." is no
// delimiter.
Delim delimiter(const Word& w) {
  if (w.quoted || w.text.size() != 1) return Delim::None;
  switch (w.text[0]) {
    case '.': case ',': case ':': case ';': case ')': case ']': case '?': case '!': return Delim::Close;
    case '(': case '[': return Delim::Open;
    case '|': return Delim::Middle;
    default: return Delim::None;
  }
}

enum class Face : unsigned char { Roman, Bold, Italic, Code };

// Roman gives an empty string, and word() then leaves out the closing "\fR" too, so plain text
// carries no escapes.
std::string_view face_on(Face f) {
  switch (f) {
    case Face::Bold: return "\\fB";
    case Face::Italic: return "\\fI";
    case Face::Code: return "\\f(CW";
    case Face::Roman: break;
  }
  return "";
}

// The macros that print their arguments in one font, as groff sets them
// on a terminal.
struct Styled {
  std::string_view name;
  Face face;
};
constexpr Styled kStyled[] = {
    {"Ad", Face::Italic}, {"An", Face::Roman}, {"Ar", Face::Italic}, {"Cd", Face::Bold},   {"Cm", Face::Bold},
    {"Dv", Face::Roman},  {"Em", Face::Italic}, {"Er", Face::Roman}, {"Ev", Face::Roman},  {"Fa", Face::Italic},
    {"Fd", Face::Bold},   {"Fr", Face::Italic},  {"Ft", Face::Italic}, {"Ic", Face::Bold},
    {"Li", Face::Code},   {"Ms", Face::Bold},   {"No", Face::Roman}, {"Ot", Face::Italic}, {"Pa", Face::Italic},
    {"Sy", Face::Bold},   {"Tn", Face::Roman}, {"Va", Face::Italic}, {"Vt", Face::Italic},
};

const Styled* styled(std::string_view name) {
  for (const Styled& s : kStyled) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

// Enclosures: to the end of the line ("Op"), or opened and closed by two
// macros ("Oo" ... "Oc").
struct Pair {
  // The first name encloses the rest of its line, the other two open and close separately. An
  // entry with empty open and close names has the one-line form alone.
  std::string_view line, open, close;
  std::string_view left, right;
};
constexpr Pair kPairs[] = {
    {"Op", "Oo", "Oc", "[", "]"},           {"Pq", "Po", "Pc", "(", ")"},
    {"Dq", "Do", "Dc", "\u201C", "\u201D"}, {"Sq", "So", "Sc", "\u2018", "\u2019"},
    {"Qq", "Qo", "Qc", "\"", "\""},         {"Aq", "Ao", "Ac", "\u27E8", "\u27E9"},
    {"Bq", "Bo", "Bc", "[", "]"},           {"Brq", "Bro", "Brc", "{", "}"},
    {"Ql", "", "", "\u2018", "\u2019"},
};

// The systems and standards the page names by macro.
struct Named {
  std::string_view name, text;
};
constexpr Named kSystems[] = {{"Nx", "NetBSD"}, {"Fx", "FreeBSD"},   {"Ox", "OpenBSD"},
                              {"Dx", "DragonFly"}, {"Bsx", "BSD/OS"}, {"Ux", "UNIX"}};
// The key is the argument as the page writes it, dash included. One that isn't listed is printed
// unchanged.
constexpr Named kStandards[] = {
    {"-p1003.1", "IEEE Std 1003.1 (\u201CPOSIX.1\u201D)"},
    {"-p1003.1-88", "IEEE Std 1003.1-1988 (\u201CPOSIX.1\u201D)"},
    {"-p1003.1-90", "IEEE Std 1003.1-1990 (\u201CPOSIX.1\u201D)"},
    {"-p1003.1-96", "ISO/IEC 9945-1:1996 (\u201CPOSIX.1\u201D)"},
    {"-p1003.1-2001", "IEEE Std 1003.1-2001 (\u201CPOSIX.1\u201D)"},
    {"-p1003.1-2004", "IEEE Std 1003.1-2004 (\u201CPOSIX.1\u201D)"},
    {"-p1003.1-2008", "IEEE Std 1003.1-2008 (\u201CPOSIX.1\u201D)"},
    {"-p1003.1b", "IEEE Std 1003.1b (\u201CPOSIX.1b\u201D)"},
    {"-p1003.1c", "IEEE Std 1003.1c (\u201CPOSIX.1c\u201D)"},
    {"-p1003.2", "IEEE Std 1003.2 (\u201CPOSIX.2\u201D)"},
    {"-p1003.2-92", "IEEE Std 1003.2-1992 (\u201CPOSIX.2\u201D)"},
    {"-ansiC", "ANSI X3.159-1989 (\u201CANSI C89\u201D)"},
    {"-ansiC-89", "ANSI X3.159-1989 (\u201CANSI C89\u201D)"},
    {"-isoC", "ISO/IEC 9899:1990 (\u201CISO C90\u201D)"},
    {"-isoC-90", "ISO/IEC 9899:1990 (\u201CISO C90\u201D)"},
    {"-isoC-99", "ISO/IEC 9899:1999 (\u201CISO C99\u201D)"},
    {"-isoC-2011", "ISO/IEC 9899:2011 (\u201CISO C11\u201D)"},
    {"-xpg3", "X/Open Portability Guide Issue 3 (\u201CXPG3\u201D)"},
    {"-xpg4", "X/Open Portability Guide Issue 4 (\u201CXPG4\u201D)"},
    {"-xpg4.2", "X/Open Portability Guide Issue 4, Version 2 (\u201CXPG4.2\u201D)"},
    {"-susv2", "Version 2 of the Single UNIX Specification (\u201CSUSv2\u201D)"},
    {"-susv3", "Version 3 of the Single UNIX Specification (\u201CSUSv3\u201D)"},
    {"-susv4", "Version 4 of the Single UNIX Specification (\u201CSUSv4\u201D)"},
    {"-svid4", "System V Interface Definition, Fourth Edition (\u201CSVID4\u201D)"},
    {"-ieee754", "IEEE Std 754-1985"},
    {"-iso8802-3", "ISO 8802-3: 1989"},
};

// The libraries ".Lb" names, as the page's formatter describes them.
constexpr Named kLibraries[] = {
    {"libarchive", "Reading and Writing Streaming Archives Library (libarchive, \\-larchive)"},
    {"libarm", "ARM Architecture Library (libarm, \\-larm)"},
    {"libarm32", "ARM32 Architecture Library (libarm32, \\-larm32)"},
    {"libbluetooth", "Bluetooth Library (libbluetooth, \\-lbluetooth)"},
    {"libbsm", "Basic Security Module Library (libbsm, \\-lbsm)"},
    {"libc", "Standard C Library (libc, \\-lc)"},
    {"libc_r", "Reentrant C Library (libc_r, \\-lc_r)"},
    {"libcalendar", "Calendar Arithmetic Library (libcalendar, \\-lcalendar)"},
    {"libcam", "Common Access Method User Library (libcam, \\-lcam)"},
    {"libcdk", "Curses Development Kit Library (libcdk, \\-lcdk)"},
    {"libcipher", "FreeSec Crypt Library (libcipher, \\-lcipher)"},
    {"libcompat", "Compatibility Library (libcompat, \\-lcompat)"},
    {"libcrypt", "Crypt Library (libcrypt, \\-lcrypt)"},
    {"libcurses", "Curses Library (libcurses, \\-lcurses)"},
    {"libdevinfo", "Device and Resource Information Utility Library (libdevinfo, \\-ldevinfo)"},
    {"libdevstat", "Device Statistics Library (libdevstat, \\-ldevstat)"},
    {"libdisk", "Interface to Slice and Partition Labels Library (libdisk, \\-ldisk)"},
    {"libdwarf", "DWARF Access Library (libdwarf, \\-ldwarf)"},
    {"libedit", "Command Line Editor Library (libedit, \\-ledit)"},
    {"libelf", "ELF Access Library (libelf, \\-lelf)"},
    {"libevent", "Event Notification Library (libevent, \\-levent)"},
    {"libfetch", "File Transfer Library for URLs (libfetch, \\-lfetch)"},
    {"libform", "Curses Form Library (libform, \\-lform)"},
    {"libgeom", "Userland API Library for kernel GEOM subsystem (libgeom, \\-lgeom)"},
    {"libgpib", "General-Purpose Instrument Bus (GPIB) library (libgpib, \\-lgpib)"},
    {"libi386", "i386 Architecture Library (libi386, \\-li386)"},
    {"libintl", "Internationalized Message Handling Library (libintl, \\-lintl)"},
    {"libipsec", "IPsec Policy Control Library (libipsec, \\-lipsec)"},
    {"libipx", "IPX Address Conversion Support Library (libipx, \\-lipx)"},
    {"libiscsi", "iSCSI protocol library (libiscsi, \\-liscsi)"},
    {"libjail", "Jail Library (libjail, \\-ljail)"},
    {"libkiconv", "Kernel side iconv library (libkiconv, \\-lkiconv)"},
    {"libkse", "N:M Threading Library (libkse, \\-lkse)"},
    {"libkvm", "Kernel Data Access Library (libkvm, \\-lkvm)"},
    {"libm", "Math Library (libm, \\-lm)"},
    {"libm68k", "m68k Architecture Library (libm68k, \\-lm68k)"},
    {"libmagic", "Magic Number Recognition Library (libmagic, \\-lmagic)"},
    {"libmd", "Message Digest (MD4, MD5, etc.) Support Library (libmd, \\-lmd)"},
    {"libmemstat", "Kernel Memory Allocator Statistics Library (libmemstat, \\-lmemstat)"},
    {"libmenu", "Curses Menu Library (libmenu, \\-lmenu)"},
    {"libnetgraph", "Netgraph User Library (libnetgraph, \\-lnetgraph)"},
    {"libnetpgp", "Netpgp signing, verification, encryption and decryption (libnetpgp, \\-lnetpgp)"},
    {"libossaudio", "OSS Audio Emulation Library (libossaudio, \\-lossaudio)"},
    {"libpam", "Pluggable Authentication Module Library (libpam, \\-lpam)"},
    {"libpcap", "Packet Capture Library (libpcap, \\-lpcap)"},
    {"libpci", "PCI Bus Access Library (libpci, \\-lpci)"},
    {"libpmc", "Performance Counters Library (libpmc, \\-lpmc)"},
    {"libposix", "POSIX Compatibility Library (libposix, \\-lposix)"},
    {"libprop", "Property Container Object Library (libprop, \\-lprop)"},
    {"libpthread", "POSIX Threads Library (libpthread, \\-lpthread)"},
    {"libpuffs", "puffs Convenience Library (libpuffs, \\-lpuffs)"},
    {"librefuse", "File System in Userspace Convenience Library (librefuse, \\-lrefuse)"},
    {"libresolv", "DNS Resolver Library (libresolv, \\-lresolv)"},
    {"librpcsec_gss", "RPC GSS-API Authentication Library (librpcsec_gss, \\-lrpcsec_gss)"},
    {"librpcsvc", "RPC Service Library (librpcsvc, \\-lrpcsvc)"},
    {"librt", "POSIX Real-time Library (librt, \\-lrt)"},
    {"libsdp", "Bluetooth Service Discovery Protocol User Library (libsdp, \\-lsdp)"},
    {"libssp", "Buffer Overflow Protection Library (libssp, \\-lssp)"},
    {"libSystem", "System Library (libSystem, \\-lSystem)"},
    {"libtermcap", "Termcap Access Library (libtermcap, \\-ltermcap)"},
    {"libterminfo", "Terminal Information Library (libterminfo, \\-lterminfo)"},
    {"libthr", "1:1 Threading Library (libthr, \\-lthr)"},
    {"libufs", "UFS File System Access Library (libufs, \\-lufs)"},
    {"libugidfw", "File System Firewall Interface Library (libugidfw, \\-lugidfw)"},
    {"libulog", "User Login Record Library (libulog, \\-lulog)"},
    {"libusbhid", "USB Human Interface Devices Library (libusbhid, \\-lusbhid)"},
    {"libutil", "System Utilities Library (libutil, \\-lutil)"},
    {"libvgl", "Video Graphics Library (libvgl, \\-lvgl)"},
    {"libx86_64", "x86_64 Architecture Library (libx86_64, \\-lx86_64)"},
    {"libz", "Compression Library (libz, \\-lz)"},
};

// Names that act as macros when they turn up among a line's words. One missing here, such as "Fd"
// or "Lb", works at the head of a line but is plain text further on.
constexpr std::string_view kCallable[] = {
    "Ac", "Ad", "An", "Ao", "Ap", "Aq", "Ar", "At", "Bc", "Bo", "Bq", "Brc", "Bro", "Brq", "Bsx", "Bx", "Cd",
    "Cm", "Dc", "Do", "Dq", "Dv", "Dx", "Ec", "Em", "En", "Eo", "Er", "Es", "Ev", "Fa", "Fc", "Fl", "Fn", "Fo",
    "Fr", "Ft", "Fx", "Ic", "In", "Li", "Lk", "Ms", "Mt", "Nm", "No", "Ns", "Nx", "Oc", "Oo", "Op", "Ot", "Ox",
    "Pa", "Pc", "Pf", "Po", "Pq", "Qc", "Ql", "Qo", "Qq", "Sc", "Sm", "So", "Sq", "St", "Sx", "Sy", "Ta", "Tn",
    "Ux", "Va", "Vt", "Xc", "Xo", "Xr"};

// Within this code the list serves is_known() alone; being in it does not make a word callable in
// the middle of a line.
constexpr std::string_view kBlockMacros[] = {"Dd", "Dt", "Os", "Sh", "Ss", "Pp", "Lp", "Bl", "It", "El", "Bd",
                                             "Ed", "Dl", "D1", "Nd", "Rs", "Re", "Ex", "Rv", "Bk", "Ek", "Bt",
                                             "Ud", "Db", "Hf", "Lb", "Bf", "Ef", "Tg"};

bool in(std::string_view name, const auto& table) {
  return std::find(std::begin(table), std::end(table), name) != std::end(table);
}

// Writes a line's words as roff text, piece by piece.
class Renderer {
 public:
  // out() writes to the last piece, so there has to be one from the start.
  explicit Renderer(Page& page) : page_(page) { line_.pieces.emplace_back(); }

  void run(std::string_view first, const std::vector<Word>& w, std::size_t i, std::size_t end);
  Line take() {
    // A line ending in an opener or "Ns" asks for the next one to be joined to it. If nothing was
    // printed there is no text to join, and a leading "Ns" has set glue_before instead.
    line_.glue_after = glue_ && started_;
    return std::move(line_);
  }

 private:
  std::string& out() { return line_.pieces.back().text; }
  // No blank goes before the first thing on a line, after something that glues, or while "Sm off"
  // holds.
  void space() {
    if (started_ && !glue_ && page_.spacing) out() += ' ';
  }
  // The blank is written before the font escape, so it stays outside the styled text. Printing a
  // word uses up any pending glue.
  void word(std::string_view text, Face f) {
    space();
    out() += face_on(f);
    out() += text;
    if (f != Face::Roman) out() += "\\fR";
    glue_ = ns_ = false;
    started_ = true;
  }
  void opener(std::string_view text) {
    space();
    out() += text;
    glue_ = true;
    ns_ = false;
    started_ = true;
  }
  void closer(std::string_view text) {
    // With nothing printed yet, the closer belongs to the text of the line before, as when ".Oc"
    // stands on its own line.
    if (!started_) line_.glue_before = true;
    out() += text;
    glue_ = ns_ = false;
    started_ = true;
  }
  void plain(const Word& x, Face f) {
    switch (delimiter(x)) {
      case Delim::Close: closer(x.text); break;
      case Delim::Open: opener(x.text); break;
      case Delim::Middle: word(x.text, Face::Roman); break;
      case Delim::None: word(x.text, f); break;
    }
  }
  void link(std::string url, const std::vector<Word>& w, std::size_t& i, std::size_t end, Face f);
  // One macro and the arguments it takes from `i` on.
  void macro(std::string_view name, const std::vector<Word>& w, std::size_t& i, std::size_t end);
  // Whether the words from `i` give the macro nothing of its own.
  static bool bare(const std::vector<Word>& w, std::size_t i, std::size_t end) {
    // A delimiter counts as nothing given, so ".Ar ," still prints the default "file ..." and
    // leaves the comma to be set after it.
    return i >= end || is_callable(w[i]) || delimiter(w[i]) != Delim::None;
  }

  // Borrowed, and changed while rendering: what one line sets here is seen by the lines rendered
  // after it.
  Page& page_;
  Line line_;
  // glue_ suppresses the blank before the next word; started_ tells whether this line has printed
  // something yet.
  bool glue_ = false, started_ = false;
  bool ns_ = false;            // the last thing was "Ns"
  bool after_author_ = false;  // "An" stood before on this line
  // Enclosures open on this line: where each ends, its closer, the font
  // of its plain words. Kept here rather than in recursion, so that a
  // line of a hundred thousand ".Op" nests without deepening the stack.
  struct Open {
    // Index of the first word after the enclosure. An inner one is opened within the limits of the
    // outer, so ends never grow towards the top of the stack and closing from the back is enough.
    std::size_t end;
    std::string_view closer;
    Face face;
  };
  std::vector<Open> opens_;
};

// For ".Op Fl a Ar b" the first macro prints "[" and records that the enclosure ends at 4. "Fl"
// then takes "a", "Ar" takes "b", and with i at 4 the "]" is printed, giving "[-a b]". Several
// enclosures ending at the same word are closed innermost first.
void Renderer::run(std::string_view first, const std::vector<Word>& w, std::size_t i, std::size_t end) {
  macro(first, w, i, end);
  while (true) {
    while (!opens_.empty() && i >= opens_.back().end) {
      // An "Ns" that ends the enclosure joins what follows its closer
      // (".Op Ar user Ns @ Ns" then ".Ar host" is "[user@]host").
      bool ns = ns_;
      closer(opens_.back().closer);
      opens_.pop_back();
      glue_ = ns_ = ns;
    }
    if (i >= end) break;
    if (is_callable(w[i])) {
      std::string_view name = w[i].text;
      ++i;
      // The macro sees no further than the innermost enclosure, otherwise it would swallow
      // punctuation that has to follow the closer.
      macro(name, w, i, opens_.empty() ? end : opens_.back().end);
      continue;
    }
    plain(w[i++], opens_.empty() ? Face::Roman : opens_.back().face);
  }
}

// Makes a piece of its own for the link and fills it with words up to a callable one, a closing
// delimiter or the end. The index is advanced past what was used, so the caller goes on with the
// punctuation after the link.
void Renderer::link(std::string url, const std::vector<Word>& w, std::size_t& i, std::size_t end, Face f) {
  Piece p;
  p.url = std::move(url);
  // The blank before the link is recorded as a flag instead of being written, which keeps it out
  // of the linked text. Glue is then set so that the first word adds none of its own.
  p.gap = started_ && !glue_ && page_.spacing;
  line_.pieces.push_back(std::move(p));
  glue_ = true;
  bool any = false;
  while (i < end && !is_callable(w[i]) && delimiter(w[i]) != Delim::Close) {
    plain(w[i++], f);
    any = true;
  }
  // A link without words printed nothing that would set the flag, yet what follows must be spaced
  // as if something stood there.
  if (!any) started_ = true;
  // Text after the link needs a fresh piece without an address, or it would become part of the
  // link.
  line_.pieces.emplace_back();
  glue_ = false;
}

// Consumes its own arguments by moving the index and leaves the rest to run(). The order of the
// tests matters: "Ar" without arguments and "Fa" inside a function are special cases that must
// come before the table of styled macros, which lists both names.
void Renderer::macro(std::string_view name, const std::vector<Word>& w, std::size_t& i, std::size_t end) {
  // Prints words in one font up to the next callable one. Delimiters keep their own spacing and
  // get no prefix, so ".Fl a , b" becomes "-a, -b".
  auto words_in = [&](Face f, std::string_view prefix = {}) {
    while (i < end && !is_callable(w[i])) {
      if (delimiter(w[i]) != Delim::None) {
        plain(w[i++], f);
      } else {
        word(std::string(prefix) + w[i++].text, f);
      }
    }
  };
  if (name == "Fl") {
    // A flag with nothing of its own is a lone dash, glued to a macro
    // after it (".Fl Fl apple" is "--apple").
    if (bare(w, i, end)) {
      word("\\-", Face::Bold);
      // Without a macro after it the dash is not glued, so later plain text is set apart by a
      // blank.
      glue_ = i < end && is_callable(w[i]);
    }
    words_in(Face::Bold, "\\-");
    return;
  }
  // The first name given is remembered for the page and later ones don't replace it. After ".Nm
  // ls", a line ".Nm ," prints "ls,".
  if (name == "Nm") {
    if (bare(w, i, end)) {
      if (!page_.name.empty()) word(page_.name, Face::Bold);
    } else if (page_.name.empty()) {
      page_.name = w[i].text;
    }
    words_in(Face::Bold);
    return;
  }
  if (name == "Ar" && bare(w, i, end)) {
    word("file", Face::Italic);
    word("...", Face::Italic);
    return;
  }
  if (name == "Fa" && page_.in_function) {
    while (i < end && !is_callable(w[i])) {
      // The count is kept in the page because arguments usually come on separate lines. From the
      // second one on, the comma is printed as a closer, which at the head of a line joins it to
      // the argument before: "f(a, b)".
      if (page_.function_args++ > 0) closer(",");
      word(w[i++].text, Face::Italic);
    }
    return;
  }
  if (name == "Sx") {
    // A section of this page is a link to its heading, in italics as
    // groff sets it; any other title is only italic.
    std::size_t k = i;
    // The title is gathered without moving the index, since link() has to go through the same
    // words again to print them.
    std::string title;
    for (; k < end && !is_callable(w[k]) && delimiter(w[k]) == Delim::None; ++k) {
      if (k > i) title += ' ';
      title += w[k].text;
    }
    if (k > i && page_.link_sections) {
      ++page_.section_links;
      // The marker sets this address apart from one written in the page, and the title after it
      // names the heading. Passing k as the end keeps trailing punctuation out of the link;
      // words_in() prints it below.
      link(std::string(kSectionMarker) + title, w, i, k, Face::Italic);
    }
    words_in(Face::Italic);
    return;
  }
  if (name == "Lb") {
    if (bare(w, i, end)) return;
    const std::string& lib = w[i++].text;
    auto it = std::find_if(std::begin(kLibraries), std::end(kLibraries), [&](const Named& n) { return n.name == lib; });
    // An unlisted name such as "libfoo" is still printed, as: library “libfoo”.
    word(it != std::end(kLibraries) ? std::string(it->text) : "library \u201C" + lib + "\u201D", Face::Roman);
    return;
  }
  if (const Styled* s = styled(name)) {
    // These arguments choose a layout for authors and are dropped. No author was named, so a later
    // "Aq" on the line is not affected.
    if (name == "An" && i < end && (w[i].text == "-split" || w[i].text == "-nosplit")) {
      ++i;
      return;
    }
    if (name == "An") after_author_ = true;
    words_in(s->face);
    return;
  }
  for (const Pair& p : kPairs) {
    if (name == p.line) {
      // Closing punctuation at the end of the line stands after the closer.
      std::size_t j = end;
      while (j > i && delimiter(w[j - 1]) == Delim::Close) --j;
      // "Ql" sets its plain words in code, and an enclosure inside another takes over the font
      // around it, so brackets within "Ql" don't switch back to roman.
      Face face = name == "Ql" ? Face::Code : opens_.empty() ? Face::Roman : opens_.back().face;
      // An address, or the brackets after an author's name, are angle brackets.
      bool mail = name == "Aq" && ((i < end && w[i].text == "Mt" && !w[i].quoted) || after_author_);
      opener(mail ? "<" : p.left);
      // run() prints the closer on reaching j. With no words inside, j equals i and the pair
      // closes at once, as "[]" for a bare ".Op".
      opens_.push_back({j, mail ? ">" : p.right, face});
      return;
    }
    // The separate forms leave no entry on the stack, which lets an enclosure opened on one line
    // be closed on a later one.
    if (name == p.open) return opener(p.left);
    if (name == p.close) return closer(p.right);
  }
  // The page supplies the delimiter itself: ".Eo < Ar x Ec >" gives "<x>". A bare "Eo" prints
  // nothing but joins what comes next to the text before it, and a bare "Ec" has no effect.
  if (name == "Eo" || name == "Ec") {
    if (i < end && !is_callable(w[i])) {
      if (name == "Eo") opener(w[i].text);
      else closer(w[i].text);
      ++i;
    } else if (name == "Eo") {
      glue_ = started_;
    }
    return;
  }
  if (name == "Ns") {
    // At the head of a line it joins the text before.
    if (!started_) line_.glue_before = true;
    // ns_ is kept apart from glue_ because run() must carry a real "Ns" past a closer, but not the
    // glue an opener leaves.
    glue_ = ns_ = true;
    return;
  }
  if (name == "Ap") {
    // Joined on both sides: ".Ar x Ap s" gives "x's".
    closer("'");
    glue_ = true;
    return;
  }
  if (name == "Pf") {
    if (i < end) {
      // The prefix is taken whatever it is, even a word that names a macro, and what follows is
      // joined to it.
      word(w[i++].text, Face::Roman);
      glue_ = true;
    }
    return;
  }
  if (name == "Sm") {
    // Without "on" or "off" the mode is flipped. It stays in force on later lines, as it is stored
    // in the page.
    if (i < end && (w[i].text == "on" || w[i].text == "off")) page_.spacing = w[i++].text == "on";
    else page_.spacing = !page_.spacing;
    return;
  }
  if (name == "Xr") {
    if (i < end && !is_callable(w[i])) {
      word(w[i++].text, Face::Roman);
      // ".Xr ls 1" gives "ls(1)". If punctuation or a macro follows the name there is no section,
      // and that word is left for the caller: ".Xr ls ," gives "ls,".
      if (!bare(w, i, end)) closer("(" + w[i++].text + ")");
    }
    return;
  }
  if (name == "Lk") {
    if (i >= end || is_callable(w[i])) return;
    std::string url = w[i++].text;
    if (bare(w, i, end)) {
      // An address without text is printed itself, in bold.
      std::vector<Word> self{Word{url}};
      std::size_t k = 0;
      // link() takes its text from a word list, so the address is passed as a list of one with its
      // own index. The real index already stands after the address.
      link(url, self, k, 1, Face::Bold);
      return;
    }
    link(std::move(url), w, i, end, Face::Italic);
    return;
  }
  // Takes one word per link, so two addresses on a line become two links with their own targets.
  if (name == "Mt") {
    while (i < end && !is_callable(w[i]) && delimiter(w[i]) == Delim::None) {
      std::size_t at = i;
      link("mailto:" + w[at].text, w, i, at + 1, Face::Italic);
    }
    return;
  }
  // ".Fn f a b" gives "f(a, b)", and "f(a, b);" in the synopsis. The glue after "(" holds for the
  // first argument; the later ones are spaced after their commas.
  if (name == "Fn") {
    if (i >= end || is_callable(w[i])) return;
    word(w[i++].text, Face::Bold);
    closer("(");
    glue_ = true;
    bool any = false;
    while (i < end && !is_callable(w[i]) && delimiter(w[i]) == Delim::None) {
      if (any) closer(",");
      word(w[i++].text, Face::Italic);
      any = true;
    }
    closer(")");
    if (page_.synopsis) closer(";");
    return;
  }
  if (name == "Fo") {
    if (i < end && !is_callable(w[i])) word(w[i++].text, Face::Bold);
    closer("(");
    glue_ = true;
    // "Fa" lines now print comma-separated arguments until "Fc" clears this. Resetting the count
    // stops the first argument of the new function from getting a comma.
    page_.in_function = true;
    page_.function_args = 0;
    return;
  }
  if (name == "Fc") {
    closer(")");
    if (page_.synopsis) closer(";");
    page_.in_function = false;
    return;
  }
  if (name == "In") {
    if (i >= end || is_callable(w[i])) return;
    // The synopsis shows the whole directive, "#include <stdio.h>", in bold. Elsewhere just the
    // name is styled, in italics between plain angle brackets.
    if (page_.synopsis) {
      word("#include", Face::Bold);
      word("<" + w[i++].text + ">", Face::Bold);
    } else {
      opener("<");
      word(w[i++].text, Face::Italic);
      closer(">");
    }
    return;
  }
  if (name == "St") {
    if (i < end && !is_callable(w[i])) {
      const std::string& s = w[i++].text;
      auto it = std::find_if(std::begin(kStandards), std::end(kStandards), [&](const Named& n) { return n.name == s; });
      word(it != std::end(kStandards) ? it->text : std::string_view(s), Face::Roman);
    }
    return;
  }
  if (name == "At") {
    std::string text = "AT&T UNIX";
    if (!bare(w, i, end)) {
      const std::string& v = w[i++].text;
      // Case matters here: "v7" is "Version 7 AT&T UNIX", while "V.2" is "AT&T System V Release 2
      // UNIX". Anything unrecognized goes after the default name, so "32v" gives "AT&T UNIX 32v".
      if (v.size() > 1 && v[0] == 'v') text = "Version " + v.substr(1) + " AT&T UNIX";
      else if (v == "III") text = "AT&T System III UNIX";
      else if (v == "V") text = "AT&T System V UNIX";
      else if (v.starts_with("V.")) text = "AT&T System V Release " + v.substr(2) + " UNIX";
      else text += " " + v;
    }
    word(text, Face::Roman);
    return;
  }
  if (name == "Bx") {
    std::string text = "BSD";
    if (!bare(w, i, end)) {
      // ".Bx 4.3 Tahoe" gives "4.3BSD-Tahoe"; without arguments the text is plain "BSD".
      text = w[i++].text + "BSD";
      if (!bare(w, i, end)) text += "-" + w[i++].text;
    }
    word(text, Face::Roman);
    return;
  }
  for (const Named& n : kSystems) {
    if (name == n.name) {
      std::string text(n.text);
      // ".Fx 13.0" gives "FreeBSD 13.0". "Ux" takes no version, so a word after it is printed as
      // ordinary text.
      if (name != "Ux" && !bare(w, i, end)) text += " " + w[i++].text;
      word(text, Face::Roman);
      return;
    }
  }
  if (name == "Nd") {
    // Just the dash is printed here; the description's words are left for run(), so macros within
    // it still work.
    word("\\(em", Face::Roman);
    return;
  }
  if (name == "Ex" || name == "Rv") {
    // "The a, b, and c utilities": the names given, or the page's own.
    std::vector<std::string> names;
    for (; i < end; ++i) {
      if (w[i].text != "-std") names.push_back(w[i].text);
    }
    if (names.empty()) names.push_back(page_.name);
    word("The", Face::Roman);
    for (std::size_t k = 0; k < names.size(); ++k) {
      // Two names are joined by "and" alone, three or more also get commas, with one before the
      // "and".
      if (k > 0 && names.size() > 2) closer(",");
      if (k > 0 && k + 1 == names.size()) word("and", Face::Roman);
      word(names[k], Face::Bold);
      if (name == "Rv") closer("()");
    }
    if (name == "Ex") {
      word(names.size() == 1 ? "utility exits" : "utilities exit", Face::Roman);
      word("0 on success, and >0 if an error occurs.", Face::Roman);
      return;
    }
    word(names.size() == 1 ? "function returns" : "functions return", Face::Roman);
    word("the value 0 if successful; otherwise the value \\-1 is returned and the global variable", Face::Roman);
    word("errno", Face::Italic);
    word("is set to indicate the error.", Face::Roman);
    return;
  }
  if (name == "Ud") return word("currently under development.", Face::Roman);
  if (name == "Bt") return word("is currently in beta test.", Face::Roman);
  // Macros that print nothing themselves ("Xo", "Bk", "Ta"...), and any
  // other one: the words after it are kept.
  if (name == "Ta") glue_ = false;
  words_in(Face::Roman);
}

}  // namespace

// Quoting a word takes away its meaning as a macro, so a quoted "Ar" is printed as text.
bool is_callable(const Word& w) { return !w.quoted && in(w.text, kCallable); }

bool is_known(std::string_view name) { return in(name, kCallable) || in(name, kBlockMacros); }

// Renders the words from `from` up to but not including `to`. The renderer lasts for this one
// line; state meant for later lines goes into the page.
Line render(std::string_view name, const std::vector<Word>& words, std::size_t from, std::size_t to, Page& page) {
  Renderer r(page);
  r.run(name, words, from, to);
  return r.take();
}

// Joins authors and fields with commas and ends with a period. An author A with an article X in
// journal Y becomes: A, “X”, Y, the last in italics.
std::string reference_text(const Reference& ref) {
  std::string out;
  auto add = [&](std::string_view text) {
    if (!out.empty()) out += ", ";
    out += text;
  };
  for (std::size_t k = 0; k < ref.authors.size(); ++k) {
    // One author stands alone, two read "A and B", three read "A, B, and C".
    if (k > 0) out += k + 1 == ref.authors.size() ? (ref.authors.size() > 2 ? ", and " : " and ") : ", ";
    out += ref.authors[k];
  }
  auto has = [&](char c) {
    return std::any_of(ref.fields.begin(), ref.fields.end(), [&](const auto& f) { return f.first == c; });
  };
  // A title inside a book or journal is quoted; one standing alone is the
  // work's own and set in italics, as the book and journal names are.
  bool inside = has('B') || has('J');
  // Fields are printed in this order, not in that of the page. Several with the same key keep
  // their order among themselves, and a key absent from the list is not printed.
  static constexpr std::string_view kOrder = "TBIJRNVUPQCDO";
  for (char c : kOrder) {
    for (const auto& [key, text] : ref.fields) {
      if (key != c) continue;
      if (c == 'T' && inside) add("\u201C" + text + "\u201D");
      else if (c == 'T' || c == 'B' || c == 'I' || c == 'J') add("\\fI" + text + "\\fR");
      else add(text);
    }
  }
  // A reference with neither authors nor printable fields stays empty instead of becoming a lone
  // period.
  if (!out.empty()) out += '.';
  return out;
}

// The values are roff source, not finished text: some hold escapes that still have to be read. The
// table is built on the first call and lives until the program ends, so the reference stays valid.
const std::vector<PredefinedString>& predefined_strings() {
  static const std::vector<PredefinedString> kStrings = {
      {"q", "\\(dq"},   {"Lq", "\u201C"}, {"Rq", "\u201D"}, {"Ba", "|"},     {"Am", "&"},
      {"Lt", "<"},   {"Gt", ">"},      {"Le", "\u2264"}, {"Ge", "\u2265"}, {"Ne", "\u2260"},
      {"Pi", "\u03C0"}, {"If", "\u221E"}, {"Na", "\\fINaN\\fP"}, {"Ai", "ANSI"}, {"Pm", "\u00B1"}};
  return kStrings;
}

std::string_view volume_of(std::string_view section) {
  static constexpr std::array<std::string_view, 9> kVolumes = {
      "General Commands Manual",  "System Calls Manual",       "Library Functions Manual",
      "Kernel Interfaces Manual", "File Formats Manual",       "Games Manual",
      "Miscellaneous Information Manual", "System Manager's Manual", "Kernel Developer's Manual"};
  // A single digit from 1 to 9 is required, which also keeps the index within the table: "1" maps
  // to 0 and "9" to 8. A section such as "3p" gets an empty title.
  if (section.size() != 1 || section[0] < '1' || section[0] > '9') return {};
  return kVolumes[static_cast<std::size_t>(section[0] - '1')];
}

}  // namespace velorin::readers::man::mdoc
