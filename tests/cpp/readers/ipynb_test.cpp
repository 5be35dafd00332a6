/*
 * Checks the JSON parser's treatment of numbers, repeated keys and faults, then the notebook
 * reader's media collection, which takes such JSON as input. The number cases sit on both sides of
 * the 64-bit limits, where a literal changes from exact to floating. The notebook case follows an
 * attachment and a cell output from the source text into one bag, looked up by name.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/json_value.hpp"
#include "core/media.hpp"
#include "readers/ipynb/ipynb.hpp"

namespace json = velorin::core::json;
using velorin::readers::ipynb::IpynbReader;

TEST(JsonValue, WholeLiteralsAreExactWithinTheirRange) {
  auto v = json::parse("[18446744073709551615, 18446744073709551616, -9223372036854775808,"
                       " -9223372036854775809, -0, 0, 1.0, 1e2]");
  ASSERT_TRUE(v);
  const json::Array& a = *v.value().array();
  // A whole number is a sign flag and a 64-bit magnitude, so 2^64 - 1 is exact and 2^64 falls back
  // to floating.
  EXPECT_EQ(*a[0].whole(), (json::Whole{false, 18446744073709551615ull}));
  EXPECT_TRUE(a[1].floating());
  EXPECT_EQ(*a[2].whole(), (json::Whole{true, 9223372036854775808ull}));
  EXPECT_EQ(a[2].integer(), INT64_MIN);
  EXPECT_TRUE(a[3].floating());
  ASSERT_TRUE(a[4].floating());
  // Negative zero is read as floating because an integer would lose its sign.
  EXPECT_TRUE(std::signbit(*a[4].floating()));
  EXPECT_EQ(a[5].integer(), 0);
  EXPECT_FALSE(a[0].integer());
  EXPECT_TRUE(a[6].floating() && a[7].floating());
}

TEST(JsonValue, ObjectsKeepKeyOrderAndTheLastDuplicate) {
  auto v = json::parse(R"({"b": 1, "a": 2, "b": "x", "\u00e9": true, "\ud83d\ude00": null})");
  ASSERT_TRUE(v);
  std::string keys;
  for (const auto& [k, _] : *v.value().object()) keys += k + "|";
  // The second "b" replaces the first and is listed after "a". The surrogate pair is joined into
  // one character.
  EXPECT_EQ(keys, "a|b|\u00e9|\U0001F600|");
  EXPECT_EQ(*v.value().get("b")->string(), "x");
}

TEST(JsonValue, FaultsCarryTheirPosition) {
  auto v = json::parse("{\n  \"a\" 1}");
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message(), "JSON error: expected `:` at line 2 column 7");
}

TEST(IpynbReader, ReadMediaFillsTheBag) {
  // "iVBORw0KGgo=" is the PNG signature's first eight bytes.
  const char* text = R"nb({"cells": [
    {"cell_type": "markdown", "id": "c1", "source": "![a](attachment:p.png)",
     "attachments": {"p.png": {"text/plain": "x", "image/png": "iVBORw0KGgo="}}},
    {"cell_type": "code", "source": "", "outputs": [
      {"output_type": "display_data", "data": {"image/svg+xml": ["<svg>", "</svg>"]}}]}]})nb";
  auto out = IpynbReader().read_media(text, {});
  ASSERT_TRUE(out);
  const auto& bag = out.value().media;
  // The name joins the cell's id and the attachment's name. The image is taken although
  // "text/plain" comes first.
  const auto* png = bag.get("c1-p.png");
  ASSERT_TRUE(png);
  EXPECT_EQ(png->data, std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png->mime, "image/png");
  // The output's two strings are joined before the name is derived, so hashing them separately
  // would give another name.
  std::string svg_name = velorin::core::media::content_addressed_name("image/svg+xml", "<svg></svg>");
  const auto* svg = bag.get(svg_name);
  ASSERT_TRUE(svg);
  EXPECT_EQ(svg->data, "<svg></svg>");
  EXPECT_EQ(svg->mime, "image/svg+xml");
  EXPECT_EQ(bag.size(), 2u);
}
