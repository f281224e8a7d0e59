// The stored form of a template's lines: the exact text written, and what the
// strict reader accepts and refuses.
#include "recurring/lines_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::recurring {
namespace {

using records::InvoiceLine;

// line_type and vat are left as InvoiceLine initialises them; the expected text below relies on
// those being item and standard.
InvoiceLine hosting() {
    InvoiceLine line;
    line.line_nr = 1;
    line.description = "Hosting";
    line.quantity = "1";
    line.unit_price = "100.00";
    return line;
}

// The order is that of the struct, unlike the sorted names of to_json_text, so the two writers
// cannot replace each other without changing the stored bytes.
TEST(LinesRules, WritesEveryMemberInDeclarationOrderCompactWithNulls) {
    EXPECT_EQ(lines_to_json({hosting()}),
              R"([{"line_nr":1,"line_type":"item","description":"Hosting","quantity":"1","unit":null,)"
              R"("unit_price":"100.00","vat":"standard","discount_pct":null,"catalog_item_id":null}])");
    EXPECT_EQ(lines_to_json({}), "[]");
}

TEST(LinesRules, EscapesOnlyWhatJsonRequiresAndReadsBackTheSameLines) {
    InvoiceLine first = hosting();
    first.description = "Tab\there \"quoted\" back\\slash caf\xC3\xA9 \x01 a/b";
    // Amounts are texts, so the trailing zeros of "1.500" must come back unchanged; a number would
    // lose them.
    first.quantity = "1.500";
    first.discount_pct = "10.0";
    first.unit = "uur";
    InvoiceLine second = hosting();
    // A negative line number is kept as it is: neither the writer nor the reader judges its range.
    second.line_nr = -7;
    second.line_type = records::LineType::text;
    second.vat = records::VatTreatment::reverse;
    second.catalog_item_id = "000042";

    const std::string text = lines_to_json({first, second});
    EXPECT_NE(text.find(R"("Tab\there \"quoted\" back\\slash caf)"
                        "\xC3\xA9"
                        R"( \u0001 a/b")"),
              std::string::npos)
        << text;
    auto read = lines_from_json(text);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, (std::vector<InvoiceLine>{first, second}));
}

TEST(LinesRules, ReadsTheDefaultsAndSkipsUnknownMembers) {
    // The nested value under the unknown key "total" has to be skipped as a whole before the next
    // member can be read. Blanks around the list are allowed, in contrast to the trailing x
    // refused below.
    auto read = lines_from_json(
        " [ {\"total\":{\"x\":[1,2]},\"line_nr\":3,\"description\":\"a\",\"quantity\":\"2\",\"unit_price\":\"5\","
        "\"vat\":\"zero\"} ] \n");
    ASSERT_TRUE(read) << read.error().message;
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ((*read)[0].line_type, records::LineType::item);
    EXPECT_EQ((*read)[0].unit, std::nullopt);
    EXPECT_EQ((*read)[0].vat, records::VatTreatment::zero);
    EXPECT_TRUE(lines_from_json("[]").value().empty());
}

TEST(LinesRules, RefusesTextsThatAreNoListOfLines) {
    // These members are valid, so a body built around them fails for the one fault added to it.
    // The quantity case is written out in full because its fault lies in a member that the shared
    // part already holds.
    const std::string tail = R"("description":"a","quantity":"1","unit_price":"1")";
    const std::vector<std::string> refused = {
        "",
        "{}",
        "not json",
        "[" "{\"line_nr\":1," + tail + "}]",                                          // no vat
        "[" "{\"line_nr\":1," + tail + ",\"vat\":\"Standard\"}]",                     // vat in other letters
        "[" "{\"line_nr\":1,\"line_nr\":2," + tail + ",\"vat\":\"zero\"}]",           // duplicate key
        "[" "{\"line_nr\":\"1\"," + tail + ",\"vat\":\"zero\"}]",                     // line_nr as text
        "[" "{\"line_nr\":1.0," + tail + ",\"vat\":\"zero\"}]",                       // line_nr with a fraction
        "[" "{\"line_nr\":1,\"description\":\"a\",\"quantity\":1,\"unit_price\":\"1\",\"vat\":\"zero\"}]",
        "[" "{\"line_nr\":1,\"line_type\":null," + tail + ",\"vat\":\"zero\"}]",      // null line_type
        "[" "{\"line_nr\":1," + tail + ",\"vat\":\"zero\"}] x",                       // trailing text
        "[" "{\"line_nr\":1," + tail + ",\"vat\":\"zero\"},]",                        // trailing comma
    };
    // EXPECT lets the loop continue after a failure, and the streamed text tells which body was
    // wrongly accepted.
    for (const auto& text : refused) EXPECT_FALSE(lines_from_json(text)) << text;
}

}  // namespace
}  // namespace quorvane::recurring
