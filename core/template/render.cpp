// Rendering a parsed template against a context value.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/limits.hpp"
#include "core/template/internal.hpp"
#include "core/template/template.hpp"

namespace velorin::core::templates {

namespace {

// Partials nest at most this many levels below the top; deeper ones are
// dropped silently.
constexpr std::size_t kMaxPartialDepth = limits::kTemplatePartialDepth;

// Nested loops and partials that include themselves more than once can
// multiply the work without bound; a render that visits more nodes than
// this stops with an error instead of running for ever.
constexpr std::uint64_t kMaxSteps = limits::kTemplateSteps;

[[noreturn]] void fail(std::string message) { throw TemplateError{std::move(message)}; }

// A value found by evaluation: borrowed from the context, or kept alive by
// `owner` when it lies inside a value that pipes produced.
struct Ref {
  const Value* p = nullptr;
  std::shared_ptr<const Value> owner;

  explicit operator bool() const { return p != nullptr; }
};

Ref own(Value v) {
  auto sp = std::make_shared<const Value>(std::move(v));
  const Value* p = sp.get();
  return Ref{p, std::move(sp)};
}

struct Scope {
  const std::optional<std::string>* name;  // null: reachable as "it" only
  Ref value;
};

bool all_spaces(std::string_view s) {
  for (char c : s)
    if (c != ' ') return false;
  return true;
}

std::string_view drop_leading_newlines(std::string_view s) {
  std::size_t k = s.find_first_not_of('\n');
  return k == std::string_view::npos ? std::string_view() : s.substr(k);
}

// Output buffer. The current line's length and whether it holds only spaces
// are tracked as text is appended, so no write ever rescans the output.
class Sink {
 public:
  std::string out;

  // Literal template text.
  void text(std::string_view t) {
    if (swallow_newlines_) t = drop_leading_newlines(t);
    append(t);
    swallow_newlines_ = false;
  }

  // A rendered value: indented like the current line when that line holds
  // only spaces, and when it ends with a newline, the newlines that follow
  // it in the template are dropped.
  void push_value(std::string_view t) {
    if (swallow_newlines_) t = drop_leading_newlines(t);
    bool ends_with_newline = !t.empty() && t.back() == '\n';
    std::size_t nl = t.find('\n');
    if (line_len_ > 0 && line_spaces_ && nl != std::string_view::npos) {
      const std::size_t indent = line_len_;
      append(t.substr(0, nl));
      while (nl != std::string_view::npos) {
        t.remove_prefix(nl + 1);
        nl = t.find('\n');
        std::string_view piece = t.substr(0, nl);
        append("\n");
        if (!piece.empty()) {
          out.append(indent, ' ');
          line_len_ += indent;
          append(piece);
        }
      }
    } else {
      append(t);
    }
    swallow_newlines_ = ends_with_newline;
  }

 private:
  void append(std::string_view t) {
    out += t;
    std::size_t nl = t.rfind('\n');
    if (nl == std::string_view::npos) {
      line_spaces_ = line_spaces_ && all_spaces(t);
      line_len_ += t.size();
    } else {
      std::string_view tail = t.substr(nl + 1);
      line_spaces_ = all_spaces(tail);
      line_len_ = tail.size();
    }
  }

  bool swallow_newlines_ = false;
  std::size_t line_len_ = 0;
  bool line_spaces_ = true;
};

class Renderer {
 public:
  Renderer(const Value& context, const PartialLoader& loader)
      : context_(context), loader_(loader) {}

  void render(const Nodes& nodes, std::size_t depth, Sink& sink) {
    for (const Node& node : nodes) {
      step();
      std::visit([&](const auto& n) { render_node(n, depth, sink); }, node.v);
    }
  }

 private:
  void step() {
    if (++steps_ > kMaxSteps)
      fail("template rendering exceeded " + std::to_string(kMaxSteps) + " steps");
  }

  void render_node(const Node::Text& n, std::size_t, Sink& sink) { sink.text(n.text); }

  void render_node(const Node::Var& n, std::size_t, Sink& sink) {
    Ref r = eval(n.expr);
    if (!r) {
      if (n.expr.pipes.empty()) return;
      r = own(apply_pipes(Value(), n.expr.pipes));
    }
    if (r.p->is_string())
      sink.push_value(r.p->as_string());
    else
      sink.push_value(r.p->text());
  }

  void render_node(const Node::If& n, std::size_t depth, Sink& sink) {
    for (const Node::Branch& b : n.branches) {
      Ref r = eval(b.cond);
      if (r && r.p->is_truthy()) {
        render(b.body, depth, sink);
        return;
      }
    }
    render(n.else_body, depth, sink);
  }

  void render_node(const Node::For& n, std::size_t depth, Sink& sink) {
    Ref r = eval(n.expr);
    if (!r) return;
    auto run = [&](Ref item, bool first) {
      step();
      if (!first) render(n.sep, depth, sink);
      scopes_.push_back(Scope{&n.var, std::move(item)});
      render(n.body, depth, sink);
      scopes_.pop_back();
    };
    if (r.p->is_list()) {
      bool first = true;
      for (const Value& item : r.p->as_list()) {
        run(Ref{&item, r.owner}, first);
        first = false;
      }
    } else {
      run(r, true);
    }
  }

  void render_node(const Node::Partial& n, std::size_t depth, Sink& sink) {
    if (depth >= kMaxPartialDepth) return;
    std::shared_ptr<const Template> partial = load(n.name);
    if (!n.var) {
      Sink sub;
      render(partial->nodes, depth + 1, sub);
      sink.push_value(sub.out);
      return;
    }
    Ref r = eval(*n.var);
    if (!r) return;
    std::string joined;
    bool first = true;
    auto run = [&](Ref item) {
      step();
      if (!first && n.sep) joined += *n.sep;
      first = false;
      scopes_.push_back(Scope{nullptr, std::move(item)});
      Sink sub;
      render(partial->nodes, depth + 1, sub);
      scopes_.pop_back();
      joined += sub.out;
    };
    if (r.p->is_list()) {
      for (const Value& item : r.p->as_list()) run(Ref{&item, r.owner});
    } else {
      run(r);
    }
    sink.push_value(joined);
  }

  // The parsed partial; loaded and parsed on first use only.
  std::shared_ptr<const Template> load(const std::string& name) {
    auto it = cache_.find(name);
    if (it == cache_.end()) {
      std::shared_ptr<const Template> parsed;
      std::optional<std::string> text;
      if (loader_) text = loader_(name);
      if (text) {
        if (!text->empty() && text->back() == '\n') text->pop_back();
        auto result = Template::parse(*text);
        if (!result) throw result.error();
        parsed = std::make_shared<const Template>(std::move(result).value());
      }
      it = cache_.emplace(name, std::move(parsed)).first;
    }
    if (!it->second) fail("partial `" + name + "` could not be found");
    return it->second;
  }

  static Value apply_pipes(const Value& v, const std::vector<Pipe>& pipes) {
    Value cur = detail::apply(v, pipes.front());
    for (std::size_t i = 1; i < pipes.size(); ++i) cur = detail::apply(cur, pipes[i]);
    return cur;
  }

  // The value an expression names, with its pipes applied; absent when the
  // path does not lead to a value.
  Ref eval(const Expr& e) {
    if (e.path.empty()) return {};
    Ref r = lookup_first(e.path.front());
    for (std::size_t i = 1; r && i < e.path.size(); ++i) r.p = r.p->find(e.path[i]);
    if (!r) return {};
    if (e.pipes.empty()) return r;
    return own(apply_pipes(*r.p, e.pipes));
  }

  Ref lookup_first(const std::string& name) {
    if (!scopes_.empty() && name == "it") return scopes_.back().value;
    for (auto s = scopes_.rbegin(); s != scopes_.rend(); ++s)
      if (s->name && *s->name && **s->name == name) return s->value;
    if (const Value* v = context_.find(name)) return Ref{v, nullptr};
    return {};
  }

  const Value& context_;
  const PartialLoader& loader_;
  std::vector<Scope> scopes_;
  std::map<std::string, std::shared_ptr<const Template>, std::less<>> cache_;
  std::uint64_t steps_ = 0;
};

}  // namespace

TemplateResult<std::string> Template::render(const Value& context,
                                             const PartialLoader& loader) const {
  try {
    Renderer renderer(context, loader);
    Sink sink;
    renderer.render(nodes, 0, sink);
    return std::move(sink.out);
  } catch (TemplateError& e) {
    return std::move(e);
  }
}

}  // namespace velorin::core::templates
