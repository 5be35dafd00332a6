// The "ipynb" input format: Jupyter notebooks (nbformat 4) as a document of
// cell divisions, with attachments and output images in the media bag.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/document.hpp"
#include "core/function_ref.hpp"
#include "core/interfaces.hpp"
#include "core/json_value.hpp"

namespace velorin::readers::ipynb {

class IpynbReader final : public core::Reader {
 public:
  core::Result<ast::Document> read(std::string_view input, const core::ReaderOptions& options) const override;
  core::Result<core::ReadOutput> read_media(std::string_view input, const core::ReaderOptions& options) const override;
};

namespace json = core::json;

// The notebook value conversions.
ast::MetaValue meta_value(const json::Value& v);
// A string, the strings of an array run together, or "".
std::string joined_text(const json::Value* v);
// A value as attribute text: strings that would read as another type quoted.
std::string attribute_value(const json::Value& v);
// Compact JSON, keys sorted, non-whole numbers in general decimal form.
void json_write(const json::Value& v, std::string& out);
// MIME bundle data as bytes: SVG as its text, else base64 or the text itself.
std::string decode_payload(std::string_view mime, const json::Value& payload);
// Terminal escape sequences removed.
std::string strip_ansi(std::string_view text);
bool is_image_like(std::string_view mime);

// Notebooks show pictures through raw HTML too (<img src="attachment:x.png">):
// offers the src of every img tag in the raw HTML of `blocks`, at any depth,
// to `source`, and each address of its srcset to `srcset_source`; each gives
// the new address or nothing to keep it.
using ImgSource = core::FunctionRef<std::optional<std::string>(std::string_view)>;
void rewrite_raw_img_sources(ast::Blocks& blocks, ImgSource source, ImgSource srcset_source);

// One output of a code cell as an output division, or nothing for an output
// of an unknown type.
std::optional<ast::Block> output_block(const json::Value& output, core::MediaBag& bag);

}  // namespace velorin::readers::ipynb
