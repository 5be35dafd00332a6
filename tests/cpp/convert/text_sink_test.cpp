// A caller's text sink through whole conversions: which writer claims it,
// and the pieces it gets.
#include "convert/convert.hpp"
#include "core/pages.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velorin::convert {
namespace {

// Copies each piece into a string of its own, so the checks do not depend on the caller's buffers.
// Claims and unclaims are counted apart, so a claim given back can be told from one never made.
struct RecordingSink final : core::pages::TextSink {
    bool pieces = true;
    int claims = 0;
    int unclaims = 0;
    bool finished = false;
    std::vector<std::string> taken;

    void take(std::string_view bytes) override { taken.emplace_back(bytes); }
    void finish() override { finished = true; }
    bool takes_pieces() const override { return pieces; }
    void claimed() override { ++claims; }
    void unclaimed() override { ++unclaims; }

    std::string text() const {
        std::string all;
        for (const auto& t : taken) all += t;
        return all;
    }
};

// The scope must be alive during the whole conversion, hence the optional declared outside the if.
// With a null sink none is installed, and the result holds the complete text to compare with.
core::Result<core::Output> run(std::string_view from, std::string_view to, const std::string& input,
                               RecordingSink* sink, core::WriterOptions writer = {}) {
    std::optional<core::pages::SinkScope> scope;
    if (sink) scope.emplace(sink);
    return convert(from, to, input, core::ReaderOptions{}, writer);
}

// Every paragraph holds characters of two, three and four UTF-8 bytes, and the growing number
// shifts their offsets, so that piece boundaries can meet characters of each length.
std::string paragraphs(std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i)
        text += "w" + std::to_string(i) + " caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 *x*\n\n";
    return text;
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

// The first trial ends without keep, so the sink is released and the second trial can claim it:
// two claims, one unclaim. After keep the claim outlasts its trial, and a third claim gets null.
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
