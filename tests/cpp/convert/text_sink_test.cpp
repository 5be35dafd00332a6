// A caller's text sink through whole conversions: which writer claims it,
// what it is told of the text, and the pieces it gets.
#include "convert/convert.hpp"
#include "core/pages.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velorin::convert {
namespace {

struct RecordingSink final : core::pages::TextSink {
    bool pieces = true;
    int claims = 0;
    int unclaims = 0;
    bool finished = false;
    core::pages::Claim claim;
    std::vector<std::string> taken;

    void take(std::string_view bytes) override { taken.emplace_back(bytes); }
    void finish() override { finished = true; }
    bool takes_pieces() const override { return pieces; }
    void claimed(const core::pages::Claim& c) override {
        ++claims;
        claim = c;
    }
    void unclaimed() override { ++unclaims; }

    std::string text() const {
        std::string all;
        for (const auto& t : taken) all += t;
        return all;
    }
};

// Whether s is well-formed UTF-8 whole (a piece never splits a character).
bool whole_characters(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

core::Result<core::Output> run(std::string_view from, std::string_view to, const std::string& input,
                               RecordingSink* sink, core::WriterOptions writer = {}) {
    std::optional<core::pages::SinkScope> scope;
    if (sink) scope.emplace(sink);
    return convert(from, to, input, core::ReaderOptions{}, writer);
}

std::string paragraphs(std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i)
        text += "w" + std::to_string(i) + " caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 *x*\n\n";
    return text;
}

TEST(TextSink, JsonTextArrivesInWholeCharactersAsWritten) {
    const std::string input = paragraphs(20000);
    auto whole = run("markdown", "json", input, nullptr);
    ASSERT_TRUE(whole);
    RecordingSink sink;
    auto out = run("markdown", "json", input, &sink);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out.value().data.empty());
    EXPECT_TRUE(sink.finished);
    EXPECT_EQ(sink.claims, 1);
    EXPECT_EQ(sink.claim.widest, 2);
    ASSERT_GT(sink.taken.size(), 10u);
    for (const auto& t : sink.taken) ASSERT_TRUE(whole_characters(t));
    EXPECT_EQ(sink.text(), whole.value().data);
}

TEST(TextSink, DeclinedPiecesLeaveTheTextWhole) {
    RecordingSink sink;
    sink.pieces = false;
    auto out = run("markdown", "json", paragraphs(10), &sink);
    ASSERT_TRUE(out);
    EXPECT_EQ(sink.claims, 1);
    EXPECT_TRUE(sink.taken.empty());
    EXPECT_FALSE(sink.finished);
    EXPECT_EQ(out.value().data, run("markdown", "json", paragraphs(10), nullptr).value().data);
}

TEST(TextSink, WrappedJsonDoesNotClaim) {
    RecordingSink sink;
    core::WriterOptions options;
    options.standalone = true;
    auto out = run("markdown", "json", paragraphs(10), &sink, options);
    ASSERT_TRUE(out);
    EXPECT_EQ(sink.claims, 0);
    EXPECT_FALSE(out.value().data.empty());
}

TEST(TextSink, StreamedBodyKeepsItsClaim) {
    RecordingSink sink;
    auto out = run("markdown", "html", paragraphs(2000), &sink);
    ASSERT_TRUE(out);
    EXPECT_EQ(sink.claims, 1);
    EXPECT_EQ(sink.unclaims, 0);
    EXPECT_TRUE(sink.finished);
    EXPECT_EQ(sink.text(), run("markdown", "html", paragraphs(2000), nullptr).value().data);
}

TEST(TextSink, BodyStreamOfAReaderThatDoesNotStreamGivesTheClaimBack) {
    // The HTML reader reads the whole page: the body stream built for it is
    // dropped unused, and its claim with it.
    const std::string page = "<p>a \xF0\x9F\x98\x80 b</p>";
    for (bool pieces : {true, false}) {
        RecordingSink sink;
        sink.pieces = pieces;
        auto out = run("html", "html", page, &sink);
        ASSERT_TRUE(out);
        EXPECT_EQ(sink.claims, 1);
        EXPECT_EQ(sink.unclaims, 1);
        EXPECT_TRUE(sink.taken.empty());
        EXPECT_EQ(out.value().data, "<p>a \xF0\x9F\x98\x80 b</p>");
    }
}

TEST(TextSink, UnclaimedSinkIsThereForTheWriterThatWrites) {
    // A trial that ends unkept puts the sink back for a later claim.
    RecordingSink sink;
    core::pages::SinkScope scope(&sink);
    {
        core::pages::ClaimTrial trial;
        EXPECT_EQ(core::pages::claim_sink(), &sink);
    }
    EXPECT_EQ(sink.unclaims, 1);
    {
        core::pages::ClaimTrial trial;
        EXPECT_EQ(core::pages::claim_sink(), &sink);
        trial.keep();
    }
    EXPECT_EQ(sink.claims, 2);
    EXPECT_EQ(sink.unclaims, 1);
    EXPECT_EQ(core::pages::claim_sink(), nullptr);
}

}  // namespace
}  // namespace velorin::convert
