// The "epub" input format: EPUB 2 and 3 books joined into one document, the
// cover and the pictures the chapters show in the media bag.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/document.hpp"
#include "core/interfaces.hpp"
#include "core/limits.hpp"
#include "core/media.hpp"
#include "readers/common/budget.hpp"

namespace velorin::readers::epub {

class EpubReader final : public core::BytesReader {
 public:
  core::Result<core::ReadOutput> read_media(std::string_view input, const core::ReaderOptions& options) const override;
};

// The whole conversion, archive included; read_media runs it on the worker.
core::Result<core::ReadOutput> read_package(std::string_view input, const core::ReaderOptions& options);

// ------------------------------------------------------ content documents

using NoteMap = std::map<std::string, ast::Blocks, std::less<>>;

// How often one note is copied into the references of one content document
// outside notes, and again into the references inside notes; later
// references outside notes get an empty note, those inside notes stay marks,
// so a large note referenced without end cannot multiply the document.
inline constexpr std::size_t kNoteCopies = core::limits::kNoteCopiesPerDocument;

// Counted apart, so that references inside notes never take the copies the
// references of the text itself show.
struct NoteCopies {
  std::size_t in_text = 0;
  std::size_t in_notes = 0;
};

using IdSet = std::set<std::string, std::less<>>;

struct TransformContext {
  std::string_view key;                                    // the document key, prefix of identifiers
  const NoteMap* notes;                                    // this document's notes
  std::map<std::string, NoteCopies, std::less<>>* copies;  // note copies made so far, by identifier
  IdSet* used;                                             // notes a reference has shown
  // The notes whose bodies are being shown around this point: a reference
  // back to one of them would show it inside itself without end.
  std::set<std::string_view>* open;
  // Notes whose link back to their reference is already gone (EPUB 2
  // notes marked by mark_linked_notes); null: none.
  const IdSet* linked = nullptr;
  // Bytes of note copies the whole book may still make; past them a
  // reference stays a link to its note, which stays in the flow.
  budget::Allowance* copy_bytes = nullptr;
  // What a copy of each of this document's notes costs, by identifier.
  const std::map<std::string, std::size_t, std::less<>>* sizes = nullptr;
  // The notes kept in the flow: a reference to one of them links to it.
  std::set<std::string_view>* kept = nullptr;
  bool in_note = false;  // inside a note body
  // Where the page's own note divisions wait, by identifier, until it is
  // known whether a reference takes them out of the flow (null: none wait).
  std::vector<std::pair<ast::Block::Div*, std::string_view>>* waiting = nullptr;
};

// True when the first "epub:type" pair holds one of the roles as a word.
bool has_any_role(const std::vector<std::pair<ast::Text, ast::Text>>& attributes,
                  std::initializer_list<std::string_view> roles);
// Removes the navigation table of contents carried as raw HTML.
ast::Blocks drop_toc_nav(ast::Blocks blocks);
// Copies the bodies of the notes (divisions marked as such, with an
// identifier) into `notes`; the notes stay in the flow until a reference
// has shown them.
ast::Blocks collect_notes(ast::Blocks blocks, NoteMap& notes);
// Marks as notes and their references the notes that EPUB 2 books link
// both ways with their references (a division of the notes section opening
// with a link back under the reference's own text), so that they are read
// as EPUB 3 notes are; drops the link back and gives the notes' identifiers.
IdSet mark_linked_notes(ast::Blocks& blocks);
// What a copy of each note costs: its text and a share for each element.
std::map<std::string, std::size_t, std::less<>> note_sizes(NoteMap& notes);
// Removes the notes `shown` (by identifier) from the transformed blocks.
ast::Blocks drop_shown_notes(ast::Blocks blocks, std::string_view key, const IdSet& shown);
// A reference the page reader already read as a note: its fragment, and the
// identifier of the note it stands in (empty outside notes).
struct NoteReference {
  std::string fragment;
  std::string within;
};
std::vector<NoteReference> note_references(std::string_view xhtml);
// Moves the first epub:type into the classes and prefixes the identifier.
void normalize(ast::Attr& attr, std::string_view key);
ast::Blocks transform_blocks(ast::Blocks blocks, const TransformContext& ctx);
// The blocks of a page: its note divisions are transformed last, and only
// those that no reference took out of the flow, so that the copies a note
// may show go to the references that stay.
ast::Blocks transform_page(ast::Blocks blocks, TransformContext ctx);
void transform_into(ast::Block block, const TransformContext& ctx, ast::Blocks& out);
ast::Inline transform_inline(ast::Inline inline_, const TransformContext& ctx);

// ------------------------------------------------------------------ paths

bool has_scheme(std::string_view text);
// `path` below `directory`, with ".", ".." and empty segments resolved.
std::string join_norm(std::string_view directory, std::string_view path);

using Entries = std::map<std::string, std::string>;
using MediaTypes = std::map<std::string, std::optional<std::string>, std::less<>>;

// The keys of the content documents: by the name of their entry in the
// archive (the manifest's path joined to the package directory, decoded
// byte-exact), and
// by decoded file name for links that reach a document through another folder.
struct Chapters {
  std::map<std::string, std::string, std::less<>> by_path;
  std::map<std::string, std::string, std::less<>> by_name;  // the first document of a name
};

// A link between content documents becomes a link inside the joined one.
// `doc_dir`: the folder of the document, decoded byte-exact.
void rewrite_link(ast::Target& target, std::string_view key, std::string_view doc_dir, const Chapters& chapters);
// An image source becomes its media-bag name; the file is copied once.
void rewrite_image(ast::Target& target, std::string_view doc_dir, std::string_view package_dir,
                   core::media::MediaBag& bag, const Entries& entries, const MediaTypes& media_types);

}  // namespace velorin::readers::epub
