// Paths inside the package: scheme test, percent-decoding, joining, and the
// rewriting of link and image targets once the chapters are one document.
#include "ast/unicode.hpp"
#include "core/uri.hpp"
#include "readers/epub/epub.hpp"
#include "readers/html/helpers.hpp"

namespace velorin::readers::epub {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view after_last_slash(std::string_view s) {
  auto slash = s.rfind('/');
  return slash == std::string_view::npos ? s : s.substr(slash + 1);
}

}  // namespace

bool has_scheme(std::string_view text) {
  if (text.size() < 2 || !is_ascii_letter(text[0])) return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == ':') return true;
    if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

std::string join_norm(std::string_view directory, std::string_view path) {
  std::string work;
  if (!directory.empty()) {
    work.reserve(directory.size() + 1 + path.size());
    work.append(directory);
    work.push_back('/');
  }
  work.append(path);
  std::vector<std::string_view> kept;
  std::string_view rest = work;
  while (true) {
    auto slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    if (seg == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (!seg.empty() && seg != ".") {
      kept.push_back(seg);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::string out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) out.push_back('/');
    out.append(kept[i]);
  }
  return out;
}

void rewrite_link(ast::Target& target, std::string_view key, std::string_view doc_dir, const Chapters& chapters) {
  std::string_view url = target.url;
  if (url.empty() || has_scheme(url)) return;
  auto hash = url.find('#');
  std::string_view path = url.substr(0, hash);
  std::string_view target_key = key;
  if (!path.empty()) {
    // Decoded: a link may escape what the manifest writes plain, or the
    // other way round.
    std::string full = join_norm(doc_dir, core::uri::percent_decode_bytes(path));
    if (auto at = chapters.by_path.find(full); at != chapters.by_path.end()) {
      target_key = at->second;
    } else if (auto named = chapters.by_name.find(after_last_slash(full)); named != chapters.by_name.end()) {
      target_key = named->second;
    } else {
      return;
    }
  }
  std::string out = "#" + std::string(target_key);
  if (hash != std::string_view::npos) {
    out.push_back('_');
    out.append(url.substr(hash + 1));
  }
  target.url = out;
}

void rewrite_image(ast::Target& target, std::string_view doc_dir, std::string_view package_dir,
                   core::media::MediaBag& bag, const Entries& entries, const MediaTypes& media_types) {
  std::string_view url = target.url;
  if (url.empty() || has_scheme(url)) return;
  std::string full = join_norm(doc_dir, core::uri::percent_decode(url));
  std::string_view name = full;
  if (!package_dir.empty() && full.size() > package_dir.size() && full.starts_with(package_dir) &&
      full[package_dir.size()] == '/')
    name.remove_prefix(package_dir.size() + 1);
  // The picture is stored under the address the image shows, escaped as it
  // is: writers find pictures by that address, and a file name with a
  // space stored unescaped was never found.
  std::string url_name = html::convert::helpers::escape_uri(name);
  if (!bag.contains(url_name)) {
    auto entry = entries.find(full);
    if (entry != entries.end()) {
      // The manifest may write the name plain or escaped, as the image does.
      auto type = media_types.find(name);
      if (type == media_types.end()) type = media_types.find(url_name);
      std::optional<std::string> mime = type == media_types.end() ? std::nullopt : type->second;
      bag.insert(url_name, std::move(mime), entry->second);
    }
  }
  target.url = std::move(url_name);
}

}  // namespace velorin::readers::epub
