// Images, the cover and fonts as files of the package, and image targets
// pointed at them from the text/ folder.
#include <algorithm>
#include <map>

#include "core/walk.hpp"
#include "writers/epub/epub.hpp"

namespace velorin::writers::epub {

namespace {

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_alnum(char c) { return ascii_letter(c) || (c >= '0' && c <= '9'); }

std::string_view last_component(std::string_view path) {
  std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The image format the bytes announce, as an extension; "" when unknown.
std::string_view sniffed_extension(std::string_view d) {
  if (d.starts_with("\x89PNG\r\n\x1a\n")) return "png";
  if (d.starts_with("GIF87a") || d.starts_with("GIF89a")) return "gif";
  if (d.starts_with("\xFF\xD8\xFF")) return "jpg";
  if (d.size() >= 12 && d.starts_with("RIFF") && d.substr(8, 4) == "WEBP") return "webp";
  // Formats no package shows, named so that they are known for what they are.
  if (d.starts_with(std::string_view("II*\0", 4)) || d.starts_with(std::string_view("MM\0*", 4))) return "tif";
  if (d.size() >= 14 && d.starts_with("BM")) return "bmp";
  return {};
}

// The targets that point into the package folder or elsewhere keep their form.
bool stays_as_written(std::string_view u) {
  return u.empty() || u.front() == '#' || u.front() == '/' || u.starts_with("data:") || u.starts_with("//") ||
         u.find("://") != std::string_view::npos || is_windows_drive_path(u);
}

// A media type without its parameters, in lower case.
std::string bare_type(std::string_view media_type) {
  std::string t(media_type.substr(0, media_type.find(';')));
  for (char& c : t)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

bool core_image_type(std::string_view media_type, Version version) {
  // Reading systems need only show these; any other picture (WMF, EMF, TIFF,
  // EPS) would need a fallback image the book cannot make.
  const std::string t = bare_type(media_type);
  return t == "image/jpeg" || t == "image/png" || t == "image/gif" || t == "image/svg+xml" ||
         (version == kEpub3 && t == "image/webp");
}

}  // namespace

std::string file_extension(std::string_view path) {
  std::string_view name = last_component(path);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return {};
  std::string ext(name.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

std::string image_media_type(std::string_view extension) {
  if (extension == "jpeg" || extension == "jpg") return "image/jpeg";
  if (extension == "png") return "image/png";
  if (extension == "gif") return "image/gif";
  if (extension == "svg") return "image/svg+xml";
  if (extension == "webp") return "image/webp";
  return "application/octet-stream";
}

std::string font_media_type(std::string_view file_name) {
  const std::string ext = file_extension(file_name);
  if (ext == "woff2") return "font/woff2";
  if (ext == "woff") return "font/woff";
  if (ext == "ttf") return "font/ttf";
  if (ext == "otf") return "font/otf";
  return "application/octet-stream";
}

std::string safe_filename(std::string_view name) {
  std::string out(last_component(name));
  for (char& c : out)
    if (!ascii_alnum(c) && c != '-' && c != '.' && c != '_') c = '_';
  return out;
}

bool is_windows_drive_path(std::string_view t) {
  return t.size() >= 3 && ascii_letter(t[0]) && t[1] == ':' &&
         (t[2] == '\\' || t[2] == '/');
}

ManifestItem Asset::manifest_item(Version version) const {
  return ManifestItem{id, path, media_type, version == kEpub3 ? properties : std::nullopt};
}

std::string picture_media_type(std::string_view url, const core::media::MediaItem& item) {
  if (!item.mime) return image_media_type(file_extension(url));
  // JPEG pictures are often declared under names no package accepts.
  if (const std::string t = bare_type(*item.mime); t == "image/jpg" || t == "image/pjpeg") return "image/jpeg";
  return *item.mime;
}

bool picture_shown(std::string_view url, const core::media::MediaBag& bag, Version version) {
  // A picture without an address has nothing to show.
  if (url.empty()) return false;
  if (const core::media::MediaItem* item = bag.get(url))
    return core_image_type(picture_media_type(url, *item), version);
  // A "file:" address names a file of the machine that made the book, which
  // the book does not hold: reading systems refuse it as a remote resource.
  if (url.size() >= 5 && std::equal(url.begin(), url.begin() + 5, "file:", [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
      }))
    return false;
  // Nor does it hold a file named from the root of a site, another machine
  // or a drive ("/wiki/logo.png", "//host/logo.png", "C:\\logo.png"): the
  // address leaves the package.
  if (url.front() == '/' || is_windows_drive_path(url)) return false;
  return stays_as_written(url);
}

std::vector<Asset> collect_images(ast::Blocks& blocks, const core::media::MediaBag& bag) {
  std::vector<Asset> assets;
  std::map<std::string, std::size_t, std::less<>> index;
  core::walk::for_each_image_target(blocks, [&](ast::Target& t) {
    std::string_view u = t.url.view();
    if (index.find(u) != index.end()) return;
    const core::media::MediaItem* item = bag.get(u);
    if (!item) return;
    std::string ext = file_extension(u);
    bool usable = !ext.empty();
    for (char c : ext) usable = usable && ascii_alnum(c);
    if (!usable) ext = item->mime ? core::media::extension_for_mime(*item->mime) : "bin";
    const std::string file = "file" + std::to_string(assets.size()) + "." + ext;
    index.emplace(std::string(u), assets.size());
    assets.push_back(Asset{"media/" + file, item_id_for(file), picture_media_type(u, *item), item->data, std::nullopt});
  });
  core::walk::for_each_image_target(blocks, [&](ast::Target& t) {
    std::string_view u = t.url.view();
    if (auto it = index.find(u); it != index.end())
      t.url = ast::Text("../" + assets[it->second].path);
    else if (!stays_as_written(u))
      t.url = ast::Text("../" + std::string(u));
  });
  return assets;
}

std::optional<Asset> cover_asset(const core::NamedFile& cover, std::size_t number, Version version) {
  // The name need not match the bytes (a caller may call every cover
  // "cover.jpg"); a package that declares a PNG as JPEG is invalid.
  std::string ext(sniffed_extension(cover.data));
  if (ext.empty()) ext = file_extension(cover.name);
  std::string media_type = image_media_type(ext);
  if (!core_image_type(media_type, version)) return std::nullopt;
  const std::string file = "file" + std::to_string(number) + "." + ext;
  return Asset{"media/" + file, item_id_for(file), std::move(media_type), cover.data, std::string("cover-image")};
}

std::vector<Asset> gather_media(const std::vector<core::NamedFile>& fonts) {
  std::vector<Asset> out;
  out.reserve(fonts.size());
  for (const core::NamedFile& f : fonts) {
    const std::string name = safe_filename(f.name);
    out.push_back(Asset{"fonts/" + name, item_id_for(name), font_media_type(name), f.data, std::nullopt});
  }
  return out;
}

}  // namespace velorin::writers::epub
