#include "core/container/zip.hpp"
#include "core/limits.hpp"
#include "core/stack.hpp"
#include "readers/docx/converter.hpp"
#include "readers/docx/docx.hpp"
#include "readers/docx/helpers.hpp"

namespace velorin::readers::docx {

using ast::Inlines;
using ast::MetaValue;

void RunFmt::apply(const ToggleSet& t) {
  if (t.bold) bold = *t.bold;
  if (t.italic) italic = *t.italic;
  if (t.underline) underline = *t.underline;
  if (t.strike) strike = *t.strike;
  if (t.superscript) superscript = *t.superscript;
  if (t.subscript) subscript = *t.subscript;
  if (t.small_caps) small_caps = *t.small_caps;
  if (t.highlight) highlight = *t.highlight;
}

Converter::Converter(const Package& pkg, core::media::MediaBag& bag, const core::ReaderOptions& options)
    : package(pkg), media(bag) {
  using core::Extension;
  use_gfm_slugs = options.extensions.contains(Extension::gfm_auto_identifiers);
  use_ascii_identifiers = options.extensions.contains(Extension::ascii_identifiers);
  keep_custom_styles = options.extensions.contains(Extension::styles);
  keep_empty_paragraphs = options.extensions.contains(Extension::empty_paragraphs);
}

const Element* Converter::part(const std::string& path) {
  auto cached = parsed_.find(path);
  if (cached != parsed_.end()) return cached->second ? &*cached->second : nullptr;
  std::optional<Element> root;
  auto data = package.find(path);
  if (data != package.end()) root = xml::parse(data->second, kXmlDepth);
  auto& slot = parsed_.emplace(path, std::move(root)).first->second;
  return slot ? &*slot : nullptr;
}

std::string Converter::typed_part_path(std::string_view fragment, std::string_view fallback) {
  for (const auto& [id, rel] : rels) {
    if (rel.external || rel.target.find(fragment) == std::string::npos) continue;
    std::string path = helpers::normalize_part(rel.target, "word/");
    if (part(path)) return path;
  }
  return std::string(fallback);
}

const Element* Converter::typed_part(std::string_view fragment, std::string_view fallback) {
  return part(typed_part_path(fragment, fallback));
}

std::optional<RelMap> Converter::read_rels(std::string_view part_path) {
  // A part's relationships sit in _rels/ beside it, named after it.
  const std::size_t slash = part_path.rfind('/');
  const std::size_t dir = slash == std::string_view::npos ? 0 : slash + 1;
  std::string path(part_path.substr(0, dir));
  path += "_rels/";
  path += part_path.substr(dir);
  path += ".rels";
  const Element* root = part(path);
  if (!root) return std::nullopt;
  RelMap out;
  for (const Element* r : root->element_children()) {
    if (r->local_name() != "Relationship") continue;
    auto id = r->attribute("Id");
    auto target = r->attribute("Target");
    if (!id || !target) continue;
    out[std::string(*id)] = Rel{std::string(*target), r->attribute("TargetMode") == "External"};
  }
  return out;
}

const Element* Converter::styles_part() {
  for (const auto& [id, rel] : rels) {
    // Word's stylesWithEffects.xml is a styles part as well.
    if (rel.external || !(rel.target.ends_with("styles.xml") || rel.target.ends_with("stylesWithEffects.xml")))
      continue;
    if (const Element* root = part(helpers::normalize_part(rel.target, "word/"))) return root;
  }
  return part("word/styles.xml");
}

std::string Converter::main_part_path() {
  if (const Element* root = part("_rels/.rels")) {
    for (const Element* r : root->element_children()) {
      if (r->local_name() != "Relationship") continue;
      auto type = r->attribute("Type");
      auto target = r->attribute("Target");
      if (!type || !type->ends_with("officeDocument") || !target) continue;
      std::string path = helpers::normalize_part(*target, "");
      if (part(path)) return path;
      break;
    }
  }
  return "word/document.xml";
}

void Converter::read_styles(const Element& root) {
  for (const Element* s : root.element_children()) {
    if (s->local_name() != "style") continue;
    auto id = s->attribute("styleId");
    if (!id) continue;
    StyleDef def;
    if (const Element* n = s->child("name")) def.name = std::string(n->attribute("val").value_or(""));
    def.plain = helpers::plain_style_name(def.name);
    if (const Element* b = s->child("basedOn"))
      if (auto v = b->attribute("val")) def.based_on = std::string(*v);
    if (const Element* rpr = s->child("rPr")) def.toggles = helpers::read_toggles(*rpr);
    if (const Element* ppr = s->child("pPr")) {
      if (const Element* o = ppr->child("outlineLvl"))
        if (auto v = o->attribute("val")) def.outline_level = helpers::parse_int(*v);
      if (const Element* numpr = ppr->child("numPr")) {
        if (const Element* n = numpr->child("numId"))
          if (auto v = n->attribute("val")) def.num_id = helpers::parse_int(*v);
        if (const Element* l = numpr->child("ilvl"))
          if (auto v = l->attribute("val")) def.ilvl = helpers::parse_int(*v);
      }
    }
    styles[std::string(*id)] = std::move(def);
  }
}

const LevelDef* Converter::level_of(std::int32_t num_id, std::int32_t level) const {
  // A level its definition leaves out numbers in decimals from 1, as
  // LibreOffice shows it; so does every level of a missing definition.
  static const LevelDef kLeftOut{1, ast::ListNumberStyle::Decimal, ast::ListNumberDelim::Period, false};
  auto inst = numbering.find(num_id);
  if (inst == numbering.end() || !helpers::numbering_level(level)) return nullptr;
  if (auto own = instance_levels_.find({num_id, level}); own != instance_levels_.end()) return &own->second;
  if (auto lv = definition_levels_.find({inst->second, level}); lv != definition_levels_.end()) return &lv->second;
  return &kLeftOut;
}

void Converter::read_numbering(const Element& root) {
  // Abstract definitions first, so the order of the part does not matter.
  // Only the levels written are kept; the others are filled in when asked.
  struct Abstract {
    std::int32_t index = 0;
    // The list style whose definition this one stands for.
    std::optional<std::string_view> num_style_link;
  };
  std::map<std::string_view, Abstract, std::less<>> abstract;
  // List style id -> the definition that holds its levels.
  std::map<std::string_view, std::string_view, std::less<>> style_links;
  for (const Element* a : root.element_children()) {
    if (a->local_name() != "abstractNum") continue;
    auto id = a->attribute("abstractNumId");
    if (!id) continue;
    auto [slot, added] = abstract.try_emplace(*id, Abstract{static_cast<std::int32_t>(abstract.size()), {}});
    const std::int32_t index = slot->second.index;
    // A definition written twice keeps its first place and its last levels.
    if (!added) {
      auto from = definition_levels_.lower_bound({index, 0});
      definition_levels_.erase(from, definition_levels_.lower_bound({index + 1, 0}));
    }
    for (const Element* l : a->element_children()) {
      if (l->local_name() != "lvl") continue;
      auto ilvl = l->attribute("ilvl");
      std::int32_t key = helpers::written_level(ilvl ? helpers::parse_int(*ilvl).value_or(0) : 0);
      // Deeper levels would be copied into every instance.
      if (helpers::numbering_level(key)) definition_levels_[{index, key}] = helpers::read_level(*l, key);
    }
    slot->second.num_style_link = helpers::child_val(*a, "numStyleLink");
    if (auto link = helpers::child_val(*a, "styleLink")) style_links.try_emplace(*link, *id);
  }
  // A definition that Word writes for a list style only links to it: the
  // levels and the counts are those of the definition that names the style
  // as its own. Without one, it keeps its own levels, as LibreOffice reads
  // it. One step only, so links in a circle end.
  auto resolve = [&](std::string_view val) {
    auto it = abstract.find(val);
    if (it == abstract.end() || !it->second.num_style_link) return it;
    auto target = abstract.end();
    if (auto l = style_links.find(*it->second.num_style_link); l != style_links.end()) target = abstract.find(l->second);
    return target != abstract.end() && !target->second.num_style_link ? target : it;
  };
  std::map<std::string_view, std::int32_t, std::less<>> first_instance;
  for (const Element* n : root.element_children()) {
    if (n->local_name() != "num") continue;
    auto num_id = n->attribute("numId");
    auto id = num_id ? helpers::parse_int(*num_id) : std::nullopt;
    // An instance defined twice keeps its first definition, as LibreOffice
    // reads it.
    if (!id || numbering.count(*id)) continue;
    auto val = helpers::child_val(*n, "abstractNumId");
    auto it = val ? resolve(*val) : abstract.end();
    const bool found = it != abstract.end();
    // An instance without its definition numbers its items in decimals,
    // counting alone, and ignores the levels its overrides write out, as
    // LibreOffice shows them.
    LevelMap levels;
    const bool tenth = found && definition_levels_.count({it->second.index, core::limits::kWordListLevels});
    if (auto restarts = helpers::apply_level_overrides(*n, levels, found, tenth); !restarts.empty())
      start_overrides[*id] = std::move(restarts);
    for (auto& [level, def] : levels) instance_levels_.emplace(std::pair{*id, level}, def);
    numbering.emplace(*id, found ? it->second.index : -1);
    if (!found) continue;
    // Instances of one definition count on from one another, as Word and
    // LibreOffice number them. An instance with start overrides restarts
    // once, at its first item on a level that has one; its later items,
    // on that level or any other, count on.
    const std::int32_t first = first_instance.try_emplace(it->first, *id).first->second;
    if (first != *id) counter_groups[*id] = first;
  }
}

const StyleDef* Converter::find_style(std::string_view id) const {
  auto it = styles.find(id);
  return it == styles.end() ? nullptr : &it->second;
}

std::vector<const StyleDef*> Converter::style_chain(const StyleDef& style) const {
  std::vector<const StyleDef*> chain;
  const StyleDef* s = &style;
  while (s && chain.size() < core::limits::kDocxStyleChain) {
    chain.push_back(s);
    s = s->based_on ? find_style(*s->based_on) : nullptr;
  }
  return chain;
}

std::optional<ast::Inline> Converter::convert_note(const Element& reference, bool endnote) {
  if (note_depth >= core::limits::kDocxNoteDepth) return std::nullopt;
  auto id = reference.attribute("id");
  if (!id) return std::nullopt;
  auto& notes = endnote ? endnotes : footnotes;
  auto it = notes.find(*id);
  if (it == notes.end()) return std::nullopt;
  // Each reference converts its note afresh; without a bound, notes that
  // refer to themselves multiply at every level.
  auto& uses = note_uses_[{endnote, std::string(*id)}];
  if (uses >= kNoteUses) return std::nullopt;
  // A note shown again numbers its lists afresh, leaving the count of the
  // notes as it was.
  NumberingRun again{{}, true};
  NumberingRun* outer_run = std::exchange(numbering_run_, uses > 0 ? &again : &note_numbering_);
  ++uses;
  ++note_depth;
  bool was_at_start = at_start;
  at_start = false;
  const RelMap* outer_rels = part_rels;
  // The boxes of a note stay in the note, even in a note shown in a box.
  BoxWalk* outer_walk = std::exchange(box_walk_, nullptr);
  // A package without the note part's own relationships keeps its ids in
  // the main part's.
  const std::optional<RelMap>& own = endnote ? endnote_rels_ : footnote_rels_;
  part_rels = own ? &*own : &rels;
  ast::Blocks body = convert_blocks(*it->second);
  numbering_run_ = outer_run;
  box_walk_ = outer_walk;
  part_rels = outer_rels;
  at_start = was_at_start;
  --note_depth;
  return ast::Inline::note(std::move(body));
}

std::pair<ast::MetaMap, ast::Blocks> Converter::run() {
  // The main part's relationships sit beside it, whatever it is named.
  const std::string main_path = main_part_path();
  rels = read_rels(main_path).value_or(RelMap{});
  if (const Element* s = styles_part()) read_styles(*s);
  const std::string n_path = typed_part_path("numbering", "word/numbering.xml");
  if (const Element* n = part(n_path)) {
    read_numbering(*n);
    // Its levels are read: the tree of a part of many definitions would
    // stay beside the body's for nothing. (Another use parses it again.)
    if (n_path != main_path) parsed_.erase(n_path);
  }
  const std::string f_path = typed_part_path("footnotes", "word/footnotes.xml");
  const Element* f = part(f_path);
  if (f) {
    helpers::index_notes(*f, "footnote", footnotes);
    footnote_rels_ = read_rels(f_path);
  }
  const std::string e_path = typed_part_path("endnotes", "word/endnotes.xml");
  const Element* e = part(e_path);
  if (e) {
    helpers::index_notes(*e, "endnote", endnotes);
    endnote_rels_ = read_rels(e_path);
  }
  ast::Blocks blocks;
  const Element* doc = part(main_path);
  for (const Element* root : {doc, f, e})
    if (root) gather_anchors(*root);
  if (doc)
    if (const Element* body = doc->descendant("body")) blocks = convert_blocks(*body);
  if (authors.size() == 1) {
    meta.insert("author", MetaValue::inlines(std::move(authors[0])));
  } else if (authors.size() > 1) {
    std::vector<MetaValue> list;
    for (auto& a : authors) list.push_back(MetaValue::inlines(std::move(a)));
    meta.insert("author", MetaValue::list(std::move(list)));
  }
  if (abstract_paragraphs.size() == 1) {
    meta.insert("abstract", MetaValue::inlines(std::move(abstract_paragraphs[0])));
  } else if (abstract_paragraphs.size() > 1) {
    ast::Blocks paras;
    for (auto& a : abstract_paragraphs) paras.push_back(ast::Block::para(std::move(a)));
    meta.insert("abstract", MetaValue::blocks(std::move(paras)));
  }
  return {std::move(meta), std::move(blocks)};
}

namespace {

std::pair<ast::MetaMap, ast::Blocks> convert_on_owned_stack(const Converter::Package& package,
                                                            const core::ReaderOptions& options,
                                                            core::media::MediaBag& media, std::size_t input_bytes) {
  Converter c(package, media, options);
  c.padding = budget::PaddingBudget::for_input(input_bytes);
  c.target_copies = budget::Allowance(budget::package_copy_allowance(package));
  return c.run();
}

}  // namespace

core::Result<core::ReadOutput> DocxReader::read_media(std::string_view input, const core::ReaderOptions& options) const {
  auto package = core::container::zip::read_map(input);
  if (!package) return package.error();
  core::ReadOutput out;
  auto result = core::stack::run_on_worker([&] { return convert_on_owned_stack(*package, options, out.media, input.size()); },
                                           core::stack::OnSpawnFailure::RunHere);
  if (!result) return result.error();
  out.document.meta = std::move(result->first);
  out.document.blocks = std::move(result->second);
  return out;
}

}  // namespace velorin::readers::docx
