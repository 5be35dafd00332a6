/*
 * Turns a language name or file name into a grammar. User definitions are searched first, then a
 * fixed table whose rows share their index with compressed blobs. The work is lazy: a file's
 * header is scanned for matching, while a file or blob is parsed only once a lookup picks it.
 * Results, failures included, are kept, so definitions need to be registered before the first
 * lookup: adding one later resets neither the caches nor the one-time header pass.
 */
#include "highlight/registry.hpp"

#include "ast/unicode.hpp"
#include "highlight/parse.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>

namespace velorin::highlight {

namespace detail {
// One definition as raw deflate data; size counts the compressed bytes, and the unpacked length is
// not stored. A size of 0 makes load() fall back to an empty grammar.
struct SyntaxBlob {
  const unsigned char* data;
  std::size_t size;
};
extern const SyntaxBlob kSyntaxBlobs[kBuiltinSyntaxCount];
}  // namespace detail

const std::vector<BuiltinSyntax>& builtin_syntaxes() {
  // Row order matters beyond sorting: load(i) unpacks blob i for row i, so inserting or moving a
  // row means doing the same in kSyntaxBlobs. On equal priority, by_extension() prefers the later
  // row.
  static const std::vector<BuiltinSyntax> rows = {
      {"Alerts", "alert", {}, 0, true},
      {"ChangeLog", "changelog", {"ChangeLog"}, 0, false},
      {"CoffeeScript", "coffee", {"Cakefile", "*.coffee", "*.coco", "*.cson"}, 0, false},
      {"Comments", "comments", {}, 0, true},
      {"Common Lisp", "commonlisp", {"*.lisp", "*.cl", "*.lsp", "*.el"}, 0, false},
      {"Dart", "dart", {"*.dart"}, 1, false},
      {"Default", "default", {"*.txt"}, 0, true},
      {"Dockerfile", "dockerfile", {"Dockerfile", "Containerfile"}, 0, false},
      {"Doxygen", "doxygen", {"*.dox", "*.doxygen"}, 9, false},
      {"Elm", "elm", {"*.elm"}, 0, false},
      {"Email", "email", {"*.eml", "*.email", "*.emlx", "*.mbox", "*.mbx"}, 0, false},
      {"Fortran (Fixed Format)", "fortranfixed", {"*.f", "*.F", "*.for", "*.FOR", "*.fpp", "*.FPP"}, 9, false},
      {"Fortran (Free Format)", "fortranfree",
       {"*.f90", "*.F90", "*.f95", "*.F95", "*.f03", "*.F03", "*.f08", "*.F08"}, 10, false},
      {"Gleam", "gleam", {"*.gleam"}, 1, false},
      {"GPRBuild", "gpr", {"*.gpr"}, 0, false},
      {"GraphQL", "graphql", {"*.graphql"}, 0, false},
      {"Haxe", "haxe", {"*.hx", "*.Hx", "*.hX", "*.HX"}, 0, false},
      {"JavaScript React (JSX)", "javascriptreact", {"*.jsx"}, 9, false},
      {"Julia", "julia", {"*.jl"}, 5, false},
      {"LLVM", "llvm", {"*.ll"}, 0, false},
      {"GNU M4", "m4", {"*.m4"}, 0, false},
      {"Markdown", "markdown", {"*.md", "*.mmd", "*.markdown", "*.md.html"}, 15, false},
      {"MIPS Assembler", "mips", {"*.s"}, -1, false},
      {"Modelines", "modelines", {}, 6, true},
      {"Modula-2", "modula2", {"*.mod", "*.def"}, 5, false},
      {"Mustache/Handlebars (HTML)", "mustache",
       {"*.mustache", "*.handlebars", "*.hbs", "*.ractive", "*.hogan", "*.hulk", "*.html.mst",
        "*.html.mu", "*.html.rac"},
       1, false},
      {"Nim", "nim", {"*.nim", "*.nims", "*.nimble"}, 0, false},
      {"Nix", "nix", {"*.nix"}, 1, false},
      {"Odin", "odin", {"*.odin"}, 1, false},
      {"Org Mode", "orgmode", {"*.org"}, 15, false},
      {"PowerShell", "powershell", {"*.ps1", "*.psm1", "*.psd1"}, 0, false},
      {"PureScript", "purescript", {"*.purs"}, 0, false},
      {"QML", "qml", {"*.qml", "*.qmltypes"}, 0, false},
      {"Racket", "racket", {"*.rkt", "*.scrbl"}, 9, false},
      {"Raku", "raku",
       {"*.raku", "*.rakumod", "*.rakudoc", "*.rakutest", "*.pl6", "*.PL6", "*.p6", "*.pm6", "*.pod6"},
       6, false},
      {"Rust", "rust", {"*.rs"}, 15, false},
      {"SASS", "sass", {"*.sass"}, 5, false},
      {"Scheme", "scheme", {"*.scm", "*.ss", "*.scheme", "*.guile", "*.chicken", "*.meta"}, 9, false},
      {"SML", "sml", {"*.sml", "*.ml"}, 0, false},
      {"SPDX-Comments", "spdxcomments", {}, 0, true},
      {"Stan", "stan", {"*.stan", "*.stanfunctions"}, 0, false},
      {"Swift", "swift", {"*.swift"}, 0, false},
      {"Tcl/Tk", "tcl", {"*.tcl", "*.tk"}, 0, false},
      {"Terraform", "terraform", {"*.tf", "*.tfvars"}, 1, false},
      {"TypeScript", "typescript", {"*.ts", "*.mts", "*.cts"}, 9, false},
      {"Typst", "typst", {"*.typ"}, 1, false},
      {"Zig", "zig", {"*.zig"}, 1, false},
      {"Zsh", "zsh", {"*.sh", "*.zsh", ".zshrc", ".zprofile", ".zlogin", ".zlogout", ".profile"}, 0, false},
  };
  return rows;
}

// Only the last '*' needs retrying, since an earlier one has already taken its shortest match and
// left the most text for the rest. With "*.md" and "a.md.md", the first ".md" uses up the pattern
// at n = 4 with text left over, so the star grows until the second ".md" ends both together.
bool match_glob(std::string_view pat, std::string_view name) {
  // Iterative wildcard match with backtracking to the last '*'.
  std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    // Tested before the literal comparison, so that a '*' in the name cannot consume the pattern's
    // '*' as an ordinary byte.
    if (p < pat.size() && pat[p] == '*') {
      star = p++;
      mark = n;
    } else if (p < pat.size() && pat[p] == name[n]) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // Let the star swallow one more byte and match the rest of the pattern again from there.
      // mark only grows, so the loop ends.
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  // Leftover stars match nothing, but any other leftover pattern byte is a mismatch. An empty
  // pattern therefore matches only an empty name.
  return p == pat.size();
}

// Gives nullopt only when the tag or its closing '>' is not found, which read_headers() takes as a
// sign to read further. A tag without usable attributes still yields a Metadata holding the
// defaults.
std::optional<Metadata> language_metadata(std::string_view text) {
  static constexpr std::string_view kTag = "<language";
  std::size_t at = text.find(kTag);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t start = at + kTag.size();
  std::size_t close = text.find('>', start);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view tag = text.substr(start, close - start);
  Metadata m;
  std::size_t i = 0;
  auto is_ws = [](std::string_view s, std::size_t k) {
    // Decoding advances the index it is given, so a copy is used and the caller's position stays
    // put.
    std::size_t j = k;
    return velorin::unicode::is_white_space(velorin::unicode::decode_utf8(s, j));
  };
  while (true) {
    std::size_t eq = tag.find('=', i);
    if (eq == std::string_view::npos) break;
    std::string_view key = parse::trim(tag.substr(i, eq - i));
    // Keep the last white-space-separated word.
    for (std::size_t k = key.size(); k > 0; --k) {
      // Skip UTF-8 continuation bytes so that decoding starts only at the first byte of a
      // character. The word search matters after an unquoted value: in a=b name="X" the second key
      // is first cut as "b name" and then reduced to "name".
      if ((static_cast<unsigned char>(key[k - 1]) & 0xC0) == 0x80) continue;
      if (is_ws(key, k - 1)) {
        std::size_t j = k - 1;
        velorin::unicode::decode_utf8(key, j);
        key = key.substr(j);
        break;
      }
    }
    std::size_t v = eq + 1;
    while (v < tag.size() && is_ws(tag, v)) {
      std::size_t j = v;
      velorin::unicode::decode_utf8(tag, j);
      v = j;
    }
    // Without an opening quote there is no value to take; scanning resumes here for the next '='.
    // At the end of the tag that search finds nothing and the loop stops.
    if (v >= tag.size() || (tag[v] != '"' && tag[v] != '\'')) {
      i = v;
      continue;
    }
    // The value ends at the same kind of quote that opened it, so the other kind may appear
    // inside. If it is unterminated, the attributes read so far are kept.
    std::size_t end = tag.find(tag[v], v + 1);
    if (end == std::string_view::npos) break;
    std::string value(tag.substr(v + 1, end - v - 1));
    if (value.find('&') != std::string::npos) {
      auto replace_all = [&](std::string_view from, std::string_view to) {
        std::string out;
        std::size_t pos = 0, f;
        while ((f = value.find(from, pos)) != std::string::npos) {
          out.append(value, pos, f - pos);
          out += to;
          pos = f + from.size();
        }
        out.append(value, pos);
        value = std::move(out);
      };
      replace_all("&lt;", "<");
      replace_all("&gt;", ">");
      replace_all("&quot;", "\"");
      replace_all("&apos;", "'");
      // Has to come last: "&amp;lt;" must become the text "&lt;", and decoding the ampersand
      // earlier would let the "&lt;" step turn it into "<".
      replace_all("&amp;", "&");
    }
    // Other keys are ignored and a repeated key overwrites the earlier value. A priority that does
    // not parse counts as 0.
    if (key == "name") m.name = value;
    else if (key == "hidden") m.hidden = value == "1" || value == "true" || value == "True" || value == "TRUE";
    else if (key == "priority") m.priority = parse::parse_i64(value).value_or(0);
    else if (key == "extensions") m.globs = parse::split_list(value, ';');
    i = end + 1;
  }
  return m;
}

namespace {

// Atomic, so registries constructed on different threads still get distinct serials.
std::atomic<std::uint64_t> g_next_serial{1};

std::shared_ptr<Grammar> empty_grammar() { return std::make_shared<Grammar>(); }

bool read_whole(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

Registry::Registry() : serial_(g_next_serial++) {}
Registry::~Registry() = default;

void Registry::add_grammar(std::string name, std::shared_ptr<Grammar> grammar) {
  User u;
  u.name = std::move(name);
  u.grammar = std::move(grammar);
  // Marks the slot as settled, so user_grammar() hands the grammar back without looking for a
  // file.
  u.grammar_tried = true;
  users_.push_back(std::move(u));
}

// Does not touch the disk; a missing or unreadable file shows up only as a failed lookup later.
void Registry::add_file(std::string name, std::string path) {
  User u;
  u.name = std::move(name);
  u.path = std::move(path);
  u.is_file = true;
  users_.push_back(std::move(u));
}

GrammarPtr Registry::user_grammar(User& u) {
  if (!u.is_file || u.grammar_tried) return u.grammar;
  // Set before reading, so a file that cannot be read or parsed is tried once and gives null from
  // then on.
  u.grammar_tried = true;
  std::string bytes;
  if (!read_whole(u.path, bytes) || !velorin::unicode::is_valid_utf8(bytes)) return nullptr;
  u.grammar = parse::parse_grammar(bytes);
  // A direct by_short_name() call can parse a file before the header pass; its metadata then comes
  // from the grammar and read_headers() skips it. An existing header is left alone.
  if (u.grammar && !u.header)
    u.header = Metadata{u.grammar->name, u.grammar->extensions, u.grammar->priority, u.grammar->hidden};
  return u.grammar;
}

std::string Registry::user_full_name(const User& u) const {
  if (!u.is_file) return u.grammar ? u.grammar->name : std::string();
  return u.header ? u.header->name : std::string();
}

void Registry::read_headers() {
  if (headers_read_) return;
  headers_read_ = true;
  for (User& u : users_) {
    if (!u.is_file || u.header) continue;
    Metadata empty;
    std::ifstream in(u.path, std::ios::binary);
    if (!in) {
      u.header = empty;
      continue;
    }
    std::string head(16384, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    if (in.bad()) {
      u.header = empty;
      continue;
    }
    // A file shorter than the buffer ends the read early without setting bad(), so the byte count
    // decides how much of the buffer is real.
    head.resize(static_cast<std::size_t>(in.gcount()));
    // The cut at 16384 bytes can split a multi-byte character, hence the lossy conversion here,
    // where the full read below insists on valid UTF-8.
    auto m = language_metadata(velorin::unicode::utf8_lossy(head));
    if (!m) {
      std::string all;
      if (read_whole(u.path, all) && velorin::unicode::is_valid_utf8(all)) m = language_metadata(all);
    }
    // An empty header is stored on failure too. It has no globs, so by_extension() passes the file
    // over, though its registered name can still find it.
    u.header = m ? *m : empty;
  }
}

// Does not return null: an index out of range, a failed unpacking or a failed parse gives an empty
// grammar, which is cached like a real one.
GrammarPtr Registry::load(std::size_t index) {
  auto it = loaded_.find(index);
  if (it != loaded_.end()) return it->second;
  std::shared_ptr<Grammar> g;
  if (index < kBuiltinSyntaxCount) {
    const detail::SyntaxBlob& blob = detail::kSyntaxBlobs[index];
    if (blob.size > 0) {
      libdeflate_decompressor* d = libdeflate_alloc_decompressor();
      if (d) {
        // The output size is a guess that doubles until the data fits. A 1000-byte blob starts
        // with 5024 bytes, then tries 10048, each time unpacking from the beginning.
        std::string out(blob.size * 4 + 1024, '\0');
        while (true) {
          std::size_t actual = 0;
          auto r = libdeflate_deflate_decompress(d, blob.data, blob.size, out.data(), out.size(), &actual);
          if (r == LIBDEFLATE_INSUFFICIENT_SPACE) {
            out.resize(out.size() * 2);
            continue;
          }
          if (r == LIBDEFLATE_SUCCESS) {
            out.resize(actual);
            if (velorin::unicode::is_valid_utf8(out)) g = parse::parse_grammar(out);
          }
          break;
        }
        libdeflate_free_decompressor(d);
      }
    }
  }
  if (!g) g = empty_grammar();
  loaded_.emplace(index, g);
  return g;
}

// Expects a lower-cased name. A matching user definition that fails to load does not end the
// search; later users and then the built-in rows get their turn.
GrammarPtr Registry::by_full_name(std::string_view lower) {
  read_headers();
  for (User& u : users_) {
    if (velorin::unicode::to_lower(user_full_name(u)) == lower)
      if (auto g = user_grammar(u)) return g;
  }
  const auto& rows = builtin_syntaxes();
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (velorin::unicode::to_lower(rows[i].full_name) == lower) return load(i);
  return nullptr;
}

GrammarPtr Registry::by_short_name(std::string_view lower) {
  // Registered names are tried before the headers, so a direct call that hits here opens just the
  // matching file. They are compared as stored, with no lower-casing.
  for (User& u : users_)
    if (u.name == lower)
      if (auto g = user_grammar(u)) return g;
  read_headers();
  for (User& u : users_)
    if (u.name == lower || velorin::unicode::to_lower(user_full_name(u)) == lower)
      if (auto g = user_grammar(u)) return g;
  const auto& rows = builtin_syntaxes();
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].short_name == lower) return load(i);
  return nullptr;
}

GrammarPtr Registry::by_extension(std::string_view lower) {
  read_headers();
  struct Candidate {
    User* user;
    std::int64_t priority;
  };
  std::vector<Candidate> cands;
  for (User& u : users_) {
    bool hidden;
    std::int64_t priority;
    const std::vector<std::string>* globs;
    if (u.is_file) {
      if (!u.header) continue;
      hidden = u.header->hidden;
      priority = u.header->priority;
      globs = &u.header->globs;
    } else {
      if (!u.grammar) continue;
      hidden = u.grammar->hidden;
      priority = u.grammar->priority;
      globs = &u.grammar->extensions;
    }
    if (hidden) continue;
    if (std::any_of(globs->begin(), globs->end(), [&](const std::string& g) { return match_glob(g, lower); }))
      cands.push_back({&u, priority});
  }
  // Reversing before a stable sort puts the later registration first among equals. A(1), B(1),
  // C(0) becomes C, B, A and then B, A, C.
  std::reverse(cands.begin(), cands.end());
  std::stable_sort(cands.begin(), cands.end(),
                   [](const Candidate& a, const Candidate& b) { return a.priority > b.priority; });
  // A candidate whose file does not load yields to the next one. Any user grammar found here beats
  // the built-in rows, whatever their priority.
  for (auto& c : cands)
    if (auto g = user_grammar(*c.user)) return g;
  const auto& rows = builtin_syntaxes();
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].hidden) continue;
    if (std::none_of(rows[i].globs.begin(), rows[i].globs.end(),
                     [&](std::string_view g) { return match_glob(g, lower); }))
      continue;
    // The >= lets a later row replace an earlier one of equal priority.
    if (!best || rows[i].priority >= rows[*best].priority) best = i;
  }
  return best ? load(*best) : nullptr;
}

// The order sets precedence: "rust" is found as a full name, "coffee" as a short name and
// "main.rs" through a glob. The two aliases recurse, so their target gets its own cache entry too.
GrammarPtr Registry::resolve(std::string_view language) {
  if (auto it = resolve_cache_.find(language); it != resolve_cache_.end()) return it->second;
  std::string lower = velorin::unicode::to_lower(language);
  GrammarPtr answer;
  if (lower == "csharp") answer = resolve("cs");
  else if (lower == "fortran") answer = resolve("for");
  else {
    answer = by_full_name(lower);
    if (!answer) answer = by_short_name(lower);
    if (!answer) answer = by_extension(lower);
  }
  // Keyed by the spelling as given, so "Rust" and "rust" take two entries that share one grammar.
  // Null is stored as well, which spares unknown names a second search.
  resolve_cache_.emplace(std::string(language), answer);
  return answer;
}

// Skips aliases and globs, so "main.rs" can resolve above yet be unknown here. That difference is
// why the two lookups cannot share a cache.
GrammarPtr Registry::resolve_reference(std::string_view language) {
  if (auto it = reference_cache_.find(language); it != reference_cache_.end()) return it->second;
  std::string lower = velorin::unicode::to_lower(language);
  GrammarPtr answer = by_full_name(lower);
  if (!answer) answer = by_short_name(lower);
  reference_cache_.emplace(std::string(language), answer);
  return answer;
}

}  // namespace velorin::highlight
