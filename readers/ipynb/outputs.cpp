// Outputs of code cells: streams, errors, display data and results.
#include "core/media.hpp"
#include "readers/ipynb/ipynb.hpp"

namespace velorin::readers::ipynb {
namespace {

// Gives "output" and then the kind. A stream adds its own name as a third class, as in output,
// stream, stderr.
ast::Attr output_attr(std::string_view kind) {
  ast::Attr a;
  a.classes.push_back("output");
  a.classes.push_back(ast::Text(kind));
  return a;
}

ast::Block plain_code(std::string text) { return ast::Block::code_block(ast::Attr{}, ast::Text(text)); }

bool is_json_mime(std::string_view mime) {
  // The suffix test takes in types built on JSON, such as application/geo+json.
  return mime == "application/json" || (mime.size() >= 5 && mime.ends_with("+json"));
}

ast::Block non_image_block(std::string_view mime, const json::Value& payload) {
  // Tested first because the payload may be an object or a number, which joined_text would turn
  // into empty text; json_write keeps its structure.
  if (is_json_mime(mime)) {
    std::string text;
    json_write(payload, text);
    ast::Attr a;
    a.classes.push_back("json");
    return ast::Block::code_block(std::move(a), ast::Text(text));
  }
  // Markdown in an output stays a raw block and is not parsed, unlike the text of a markdown cell.
  if (mime == "text/markdown") return ast::Block::raw_block("markdown", ast::Text(joined_text(&payload)));
  if (mime == "text/latex") return ast::Block::raw_block("latex", ast::Text(joined_text(&payload)));
  if (mime == "text/html") return ast::Block::raw_block("html", ast::Text(joined_text(&payload)));
  return plain_code(strip_ansi(joined_text(&payload)));
}

// Output metadata is keyed by MIME type, and only the entry for the chosen type counts:
// {"image/png":{"width":640}} gives width=640 for a PNG. A missing or non-object entry gives no
// attributes.
std::vector<std::pair<ast::Text, ast::Text>> image_attr(const json::Value* metadata, std::string_view mime) {
  std::vector<std::pair<ast::Text, ast::Text>> out;
  const json::Value* entry = metadata ? metadata->get(mime) : nullptr;
  const json::Object* o = entry ? entry->object() : nullptr;
  if (!o) return out;
  for (const auto& [k, v] : *o) out.emplace_back(ast::Text(k), ast::Text(attribute_value(v)));
  return out;
}

// A bundle holds one result in several forms, and a single one is kept: the first image-like form,
// else the first JSON one, else a text form by the fixed order below. When none fits, the division
// is still returned, with no content.
ast::Block result_output(const json::Value& output, bool execute_result, core::MediaBag& bag) {
  ast::Attr attr = output_attr(execute_result ? "execute_result" : "display_data");
  if (execute_result) {
    if (const json::Value* n = output.get("execution_count")) {
      if (auto count = n->integer()) attr.attributes.emplace_back("execution_count", ast::Text(std::to_string(*count)));
    }
  }
  ast::Blocks content;
  const json::Value* data = output.get("data");
  const json::Object* bundle = data ? data->object() : nullptr;
  if (bundle) {
    const std::pair<const std::string, json::Value>* chosen = nullptr;
    for (const auto& entry : *bundle) {
      if (is_image_like(entry.first)) {
        chosen = &entry;
        break;
      }
    }
    if (chosen) {
      std::string bytes = decode_payload(chosen->first, chosen->second);
      // Taken from the type and the bytes, so it must be computed before the bytes are moved into
      // the bag. The same name then serves as the image's address.
      std::string name = core::media::content_addressed_name(chosen->first, bytes);
      bag.insert(name, chosen->first, std::move(bytes));
      ast::Attr image_attrs;
      image_attrs.attributes = image_attr(output.get("metadata"), chosen->first);
      ast::Target target;
      target.url = ast::Text(name);
      ast::Inlines para;
      para.push_back(ast::Inline::image(std::move(image_attrs), {}, std::move(target)));
      content.push_back(ast::Block::para(std::move(para)));
    } else {
      for (const auto& entry : *bundle) {
        if (is_json_mime(entry.first)) {
          chosen = &entry;
          break;
        }
      }
      // Plain text comes before HTML, so a table offered as both text/plain and text/html shows
      // its plain form. The check inside the loop keeps a JSON form already chosen, or the first
      // key found.
      for (std::string_view key : {"text/plain", "text/html", "text/latex", "text/markdown"}) {
        if (chosen) break;
        auto it = bundle->find(key);
        if (it != bundle->end()) chosen = &*it;
      }
      if (chosen) content.push_back(non_image_block(chosen->first, chosen->second));
    }
  }
  return ast::Block::div(std::move(attr), std::move(content));
}

}  // namespace

// Returns nothing when output_type is missing, is no string or is not one of the four kinds
// handled here; the caller then leaves the output out.
std::optional<ast::Block> output_block(const json::Value& output, core::MediaBag& bag) {
  const json::Value* type_value = output.get("output_type");
  const std::string* type = type_value ? type_value->string() : nullptr;
  if (!type) return std::nullopt;
  if (*type == "stream") {
    const json::Value* name_value = output.get("name");
    const std::string* name = name_value ? name_value->string() : nullptr;
    ast::Attr attr = output_attr("stream");
    // A stream without a name counts as stdout.
    attr.classes.push_back(ast::Text(name ? *name : std::string("stdout")));
    ast::Blocks content;
    content.push_back(plain_code(strip_ansi(joined_text(output.get("text")))));
    return ast::Block::div(std::move(attr), std::move(content));
  }
  if (*type == "error") {
    // Gives empty text for a missing or non-string field, so an error division carries both ename
    // and evalue even when the notebook lacks them.
    auto text_of = [&](std::string_view key) {
      const json::Value* v = output.get(key);
      const std::string* s = v ? v->string() : nullptr;
      return s ? *s : std::string();
    };
    ast::Attr attr = output_attr("error");
    attr.attributes.emplace_back("ename", ast::Text(text_of("ename")));
    attr.attributes.emplace_back("evalue", ast::Text(text_of("evalue")));
    std::string traceback;
    if (const json::Value* tb = output.get("traceback")) {
      if (const std::string* s = tb->string()) {
        traceback = *s;
      } else if (const json::Array* a = tb->array()) {
        // A flag rather than a test for empty text, so that an empty first line keeps its line
        // feed: ["", "b"] becomes "\nb\n".
        bool first = true;
        for (const json::Value& line : *a) {
          const std::string* s = line.string();
          if (!s) continue;
          if (!first) traceback += '\n';
          traceback += *s;
          first = false;
        }
        // The array form ends with a line feed, so ["a", "b"] gives "a\nb\n"; a traceback given as
        // one string is taken as it stands.
        traceback += '\n';
      }
    }
    ast::Blocks content;
    content.push_back(plain_code(strip_ansi(traceback)));
    return ast::Block::div(std::move(attr), std::move(content));
  }
  if (*type == "display_data") return result_output(output, false, bag);
  if (*type == "execute_result") return result_output(output, true, bag);
  return std::nullopt;
}

}  // namespace velorin::readers::ipynb
