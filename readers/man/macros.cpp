// Strings, user macros and their expansion.
#include <algorithm>
#include <optional>

#include "ast/unicode.hpp"
#include "core/stack.hpp"
#include "readers/man/expressions.hpp"
#include "readers/man/parser.hpp"
#include "readers/man/requests.hpp"

namespace velorin::readers::man {

void Parser::define_string(std::string_view args) {
  std::size_t blank = 0;
  while (blank < args.size() && !requests::is_blank(args[blank])) ++blank;
  std::string_view name = args.substr(0, blank);
  if (name.empty()) return;
  std::string_view value = blank < args.size() ? args.substr(blank + 1) : std::string_view();
  value = value.substr(0, requests::comment_start(value));
  while (!value.empty() && requests::is_blank(value.back())) value.remove_suffix(1);
  // A leading double quote only lets the value begin with blanks, and the
  // value is read in copy mode: ‹.ds L" ""› is one quote, ‹\\k› is ‹\k›.
  if (!value.empty() && value.front() == '"') value.remove_prefix(1);
  strings_.table.insert_or_assign(std::string(name), requests::reduce_copy_mode(value));
}

void Parser::define_translations(std::string_view args) {
  // Translations apply to what is printed, not to their own definition.
  std::map<char32_t, char32_t> saved;
  saved.swap(strings_.translations);
  std::string chars = inline_::flatten(args, strings_);
  saved.swap(strings_.translations);
  std::vector<char32_t> cs;
  for (std::size_t i = 0; i < chars.size();) cs.push_back(unicode::decode_utf8(chars, i));
  for (std::size_t i = 0; i < cs.size(); i += 2) {
    char32_t to = i + 1 < cs.size() ? cs[i + 1] : U' ';
    if (to == cs[i]) strings_.translations.erase(cs[i]);
    else strings_.translations.insert_or_assign(cs[i], to);
  }
}

void Parser::read_body(std::string_view terminator, std::vector<std::string>* body) {
  // The lines are kept as written, to be read with the control characters
  // of the call; the end is opened by "." whatever they are.
  while (auto line = current_raw()) {
    std::string_view text = *line;
    bool end = false;
    if (!requests::is_comment_line(text)) {
      auto parts = requests::control_parts(text);
      end = parts && parts->name == terminator;
    }
    if (!end && body) {
      // Copy mode puts in strings and registers as the body is stored:
      // only an escaped "\\*x" waits for the call.
      std::optional<std::string> put;
      if (!requests::is_comment_line(text)) put = requests::interpolate(text, strings_);
      body->push_back(requests::reduce_copy_mode(put ? *put : text));
    }
    advance();
    if (end) break;
  }
}

void Parser::define_macro(std::string_view args_text) {
  std::vector<std::string> args = requests::split_args(args_text);
  advance();
  std::vector<std::string> body;
  read_body(args.size() >= 2 ? args[1] : ".", &body);
  if (!args.empty()) macros_.insert_or_assign(args[0], std::move(body));
}

void Parser::ignore_block(std::string_view args_text) {
  std::vector<std::string> args = requests::split_args(args_text);
  advance();
  read_body(args.empty() ? "." : args[0], nullptr);
}

bool Parser::run_definition(const std::string& name, const std::string& args) {
  if (name == "de" || name == "de1") {
    define_macro(args);
  } else if (name == "ig") {
    ignore_block(args);
  } else if (name == "mso") {
    advance();
    load_package(args);
  } else if (name == "cc" || name == "c2") {
    advance();
    std::string_view a = args;
    char c = a.empty() || static_cast<unsigned char>(a.front()) >= 0x80 ? 0 : a.front();
    char& target = name == "cc" ? control_ : nobreak_;
    target = c && c != ' ' && c != '\t' ? c : (name == "cc" ? '.' : '\'');
  } else if (name == "ds" || name == "tr" || name == "als" || name == "nr") {
    advance();
    if (name == "ds") define_string(args);
    else if (name == "tr") define_translations(args);
    else if (name == "nr") define_register(args);
    else alias(args);
  } else {
    return false;
  }
  return true;
}

void Parser::define_register(std::string_view args_text) {
  std::string_view text = args_text;
  while (!text.empty() && !requests::is_blank(text.front())) text.remove_prefix(1);
  std::string name(args_text.substr(0, args_text.size() - text.size()));
  // The value and the step are expressions, which may hold blanks ("\w'a b'").
  auto [value_text, rest] = expressions::leading_expression(text);
  if (name.empty() || value_text.empty()) return;
  // A leading sign changes the old value by the expression after it.
  char sign = value_text.front() == '+' || value_text.front() == '-' ? value_text.front() : 0;
  if (sign) value_text.remove_prefix(1);
  auto value = expressions::evaluate(value_text, strings_);
  if (!value) return;
  inline_::Strings::Register& r = strings_.registers[name];
  using expressions::kBound;
  if (sign == '+') r.value = std::min(r.value + *value, kBound);
  else if (sign == '-') r.value = std::max(r.value - *value, -kBound);
  else r.value = *value;
  if (auto [step_text, ignored] = expressions::leading_expression(rest); !step_text.empty()) {
    if (auto step = expressions::evaluate(step_text, strings_)) r.step = *step;
  }
}

void Parser::load_package(std::string_view args_text) {
  std::vector<std::string> args = requests::split_args(args_text);
  if (args.empty() || (args[0] != "www.tmac" && args[0] != "www")) return;
  // The web macros replace whatever the page defined under their names
  // before loading them: ".URL address text after" is a link, its text
  // the address when none is given.
  auto link = [&](const char* name, const char* open, const char* close) {
    // The address stays one argument though it holds spaces, and "\&"
    // keeps text opening with "." or "'" from being read as a request.
    macros_.insert_or_assign(name, std::vector<std::string>{std::string(".") + open + " \"\\$1\"",
                                                            "\\&\\$2", std::string(".") + close + " \\$3"});
  };
  link("URL", "UR", "UE");
  link("FTP", "UR", "UE");
  link("MTO", "MT", "ME");
}

void Parser::alias(std::string_view args_text) {
  std::vector<std::string> args = requests::split_args(args_text);
  if (args.size() < 2) return;
  if (auto m = macros_.find(args[1]); m != macros_.end()) {
    std::vector<std::string> body = m->second;
    macros_.insert_or_assign(args[0], std::move(body));
  } else if (auto s = strings_.table.find(args[1]); s != strings_.table.end()) {
    std::string value = s->second;
    strings_.table.insert_or_assign(args[0], std::move(value));
  }
}

namespace {

// The change in "\{" / "\}" nesting over a text, escapes read as pairs.
long brace_delta(std::string_view text) {
  long depth = 0;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '\\') continue;
    if (text[i + 1] == '{') ++depth;
    else if (text[i + 1] == '}') --depth;
    ++i;
  }
  return depth;
}

bool opens_block(std::string_view rest) {
  while (!rest.empty() && requests::is_blank(rest.front())) rest.remove_prefix(1);
  return rest.size() >= 2 && rest[0] == '\\' && rest[1] == '{';
}

}  // namespace

void Parser::skip_block(std::string_view rest) {
  // The whole line goes, and then every line up to the one that closes
  // the block; each line is scanned once.
  long depth = brace_delta(rest);
  advance();
  while (depth > 0) {
    auto line = current();
    if (!line) break;
    depth += brace_delta(*line);
    advance();
  }
}

void Parser::conditional(std::string_view name, std::string_view args) {
  std::string_view rest;
  bool truth = false;
  if (name == "el") {
    truth = else_pending_;
    else_pending_ = false;
    rest = args;
  } else {
    auto [cond, r] = requests::split_condition(args);
    truth = requests::condition_holds(cond, strings_);
    if (name == "ie") else_pending_ = !truth;
    rest = r;
  }
  bool block = opens_block(rest);
  if (!truth) {
    if (block) skip_block(rest);
    else advance();
    return;
  }
  if (block) {
    while (!rest.empty() && requests::is_blank(rest.front())) rest.remove_prefix(1);
    rest.remove_prefix(2);
  }
  // Rewriting the line in place copies nothing, so a chain of conditions
  // on one line stays linear.
  reprocess_as(rest);
}

bool Parser::spend(std::size_t bytes) {
  if (expansions_left_ == 0 || bytes_left_ == 0) return false;
  --expansions_left_;
  std::uint64_t cost = bytes == 0 ? 1 : bytes;
  bytes_left_ = cost >= bytes_left_ ? 0 : bytes_left_ - cost;
  return true;
}

void Parser::expand_macro_into(const std::string& name, const std::vector<std::string>& args,
                               std::set<std::string, std::less<>>& active, std::vector<std::string>& out) {
  if (expansions_left_ == 0 || bytes_left_ == 0) return;
  if (active.count(name)) return;
  auto it = macros_.find(name);
  if (it == macros_.end()) return;
  active.insert(name);
  // Expansion never defines macros, so the body can be borrowed throughout.
  const std::vector<std::string>& body = it->second;
  core::stack::ensure_writer_stack([&] {
    for (const std::string& stored : body) {
      if (expansions_left_ == 0 || bytes_left_ == 0) break;
      // Lines are read as stored unless the page changed its control
      // characters, which a copy then settles.
      std::string settled;
      std::string_view line = stored;
      if (control_ != '.' || nobreak_ != '\'') {
        settled = stored;
        settle(settled, 0);
        line = settled;
      }
      if (requests::is_comment_line(line)) {
        spend(line.size());
        out.emplace_back(line);
        continue;
      }
      auto parts = requests::control_parts(line);
      if (parts && macros_.count(parts->name)) {
        std::string substituted = requests::substitute_macro_args(parts->args, args);
        if (auto put = requests::interpolate(substituted, strings_)) substituted = std::move(*put);
        spend(substituted.size());
        std::vector<std::string> nested_args = requests::split_args(substituted);
        expand_macro_into(std::string(parts->name), nested_args, active, out);
        continue;
      }
      std::string emitted = requests::substitute_macro_args(line, args);
      requests::strip_request_comment(emitted);
      spend(emitted.size());
      out.push_back(std::move(emitted));
    }
  });
  active.erase(name);
}

void Parser::call_macro(std::string_view name_view, std::string_view args_text) {
  advance();
  expand_call(name_view, args_text);
}

void Parser::expand_call(std::string_view name_view, std::string_view args_text) {
  std::string name(name_view);
  std::vector<std::string> args = requests::split_args(args_text);
  std::set<std::string, std::less<>> active;
  std::vector<std::string> out;
  expand_macro_into(name, args, active, out);
  for (auto it = out.rbegin(); it != out.rend(); ++it) pending_.push_front(std::move(*it));
  if (!out.empty()) front_read_ = false;
}

}  // namespace velorin::readers::man
