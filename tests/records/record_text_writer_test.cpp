// The streaming record writer gives the bytes of to_json_text(to_json(x)) for
// every member kind, and the member order sorted at compile time.
#include "records/record_text_writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/document_records.hpp"
#include "support/writer_fixture.hpp"

namespace quorvane::records {
namespace {

using writer_fixture::Part;
using writer_fixture::Whole;

// Gives the streaming side of each comparison; the expected side is built through the JSON tree,
// so a difference between the two paths shows up as unequal text.
template <typename V>
std::string streamed(const V& value) {
    std::string out;
    append_value_text(out, value);
    return out;
}

// The parse result is dereferenced unchecked, so pass only text that Decimal::parse accepts.
Decimal decimal(std::string_view text) { return *Decimal::parse(text); }

// Sets each member to a value that is hard to write: integer limits, a negative amount, control
// characters and broken UTF-8. The count of 0 in main is present and must not be taken for an
// absent one, unlike the nullopt in parts.
Whole filled() {
    Whole whole;
    whole.name = "n";
    whole.delta = INT64_MIN;
    whole.big = UINT64_MAX;
    whole.amount = decimal("-0.50");
    // Years -1 and 10000 fall outside four digits, so the writer cannot rely on a date text of
    // fixed length.
    whole.day = Date{-1, 12, 31};
    whole.until = Date{10000, 1, 1};
    whole.vat = VatTreatment::reverse;
    whole.note = std::string("tab\there \"q\" \\ \x01\x1f end");
    whole.main = {"m", 0};
    // Part holds a string_view, so its labels must outlive the record; string literals do.
    whole.parts = {{"b", 2}, {"a", std::nullopt}, {"\xFFnot utf-8\xC3\x28", 7}};
    whole.extra = nlohmann::json{{"z", 1}, {"a", {true, nullptr, 2.5, "\n"}}};
    whole.open = true;
    return whole;
}

TEST(RecordTextWriter, SameBytesAsTheJsonTreeForEveryMemberKind) {
    // Case 0 stays as filled() made it, and the later cases each change a few members, so a
    // failing index points to a small set of values.
    std::vector<Whole> cases(6, filled());
    cases[1] = Whole{};  // every optional absent, empty list, null extra
    cases[2].amount = decimal("0");
    cases[2].parts.clear();
    // These 28 digits are more than a double can carry; a detour through floating point would lose
    // the final 1.
    cases[3].amount = decimal("123456789012345678.0000000001");
    cases[3].note = std::string("\xE2\x82");  // cut-off UTF-8 sequence
    cases[4].amount = decimal("10.00");
    cases[4].main.count.reset();  // left out, not null
    cases[4].extra = nlohmann::json::array();
    // The explicit length of 9 is needed because the text begins with a NUL byte; without it the
    // string would end there and be empty.
    cases[5].name = std::string("\0nul\x7f/\xE2\x80\xA8", 9);
    cases[5].delta = 0;
    cases[5].until.reset();  // written as null
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(streamed(cases[i]), to_json_text(to_json(cases[i]))) << "case " << i;
    // The list as a whole also checks the brackets and the commas between records.
    EXPECT_EQ(streamed(cases), to_json_text(to_json(cases)));
    EXPECT_EQ(streamed(std::vector<Whole>{}), "[]");
}

TEST(RecordTextWriter, DocumentAndTotalsAsTheApiWritesThem) {
    Invoice invoice;
    invoice.company_id = "c";
    invoice.id = "i";
    invoice.number = "2025-0001";
    invoice.relation_id = "r";
    invoice.issue_date = Date{2025, 1, 31};
    invoice.currency = "EUR";
    invoice.notes = "Bedankt \xE2\x82\xAC";
    invoice.lines = {
        {1, LineType::item, "Werk", "1.5", std::string("uur"), "80.00", VatTreatment::standard, std::nullopt, {}},
        {2, LineType::text, "Tekst", "0", std::nullopt, "0", VatTreatment::exempt, std::string("10"), {}},
    };
    // The writer is handed finished figures: 120.00 plus 25.20 gives 145.20, and nothing here is
    // calculated from the invoice lines.
    const Totals totals{decimal("120.00"),
                        decimal("25.20"),
                        decimal("145.20"),
                        {{VatTreatment::standard, decimal("120.00"), decimal("25.20")}}};
    EXPECT_EQ(streamed(invoice), to_json_text(to_json(invoice)));
    EXPECT_EQ(streamed(totals), to_json_text(to_json(totals)));
    // An absent value on its own is written as null; leaving it out is possible only for a member
    // of a record, as with the count of Part.
    EXPECT_EQ(streamed(std::optional<Totals>{}), "null");
}

// A reply's few members, written without a tree: the bytes the tree gives for
// the same members, whatever order they are added in.
TEST(RecordTextWriter, ObjectTextIsTheTreesTextOfTheSameMembers) {
    using namespace std::string_literals;
    // The s suffix keeps the length of the literal, so the text does not end at the NUL in its
    // middle.
    const std::string tricky = "q\"\\/\b\f\n\r\t\x01\x1f\x7f\0\xE2\x82\xAC\xFF end"s;
    const std::vector<Part> parts = {{"b", 2}, {"a", std::nullopt}};
    // The names are added unsorted on purpose. The tree orders them by unsigned byte value:
    // "Upper" comes before the lower-case names, "a b" before "amount" because a space is below m,
    // and the name starting with byte C3 last.
    ObjectText object;
    object.add("status", "saved")
        .add("\xC3\xA9t\xC3\xA9", tricky)
        .add("Upper", std::string_view("v"))
        .add("count", INT64_MIN)
        .add("big", UINT64_MAX)
        .add("zero", 0)
        .add("amount", decimal("-0.50"))
        .add("day", Date{2025, 2, 28})
        .add("none", std::optional<std::string>{})
        .add("some", std::optional<std::string>("x"))
        .add("on", false)
        .add("parts", parts)
        .add("a b", "")
        .add_text("items", array_text(parts, [](const Part& part) { return value_text(part); }));
    const nlohmann::json tree = {
        {"status", "saved"}, {"\xC3\xA9t\xC3\xA9", tricky},
        {"Upper", "v"},      {"count", INT64_MIN},
        {"big", UINT64_MAX}, {"zero", 0},
        {"amount", "-0.50"}, {"day", "2025-02-28"},
        {"none", nullptr},   {"some", "x"},
        {"on", false},       {"parts", to_json(parts)},
        {"a b", ""},         {"items", to_json(parts)},
    };
    EXPECT_EQ(object.finish(), to_json_text(tree));
    // The first finish() took the members with it, so the same object starts again empty.
    EXPECT_EQ(object.finish(), "{}");
    EXPECT_EQ(object_text(), "{}");

    // A record's members with one more among them, where its name sorts.
    for (const Whole& whole : {filled(), Whole{}}) {
        // The added name belongs between "extra" and "main", so simply appending it after the
        // record's members would give different bytes.
        nlohmann::json widened = to_json(whole);
        widened["implemented"] = true;
        EXPECT_EQ(ObjectText().add_members_of(whole).add("implemented", true).finish(), to_json_text(widened));
    }
    // A name given again replaces its value, as in the tree: a record's member
    // overridden by the reply.
    {
        nlohmann::json overridden = to_json(filled());
        overridden["name"] = "other";
        EXPECT_EQ(ObjectText().add_members_of(filled()).add("name", "other").finish(), to_json_text(overridden));
        // The repeated name appears once, with the value given last.
        EXPECT_EQ(object_text("a", 1, "a", 2), "{\"a\":2}");
    }
    EXPECT_EQ(object_text("id", "i", "status", "deleted"),
              to_json_text(nlohmann::json{{"status", "deleted"}, {"id", "i"}}));
    // With no elements the function has nothing to convert, so its "x" does not appear in the
    // result.
    EXPECT_EQ(array_text(std::vector<int>{}, [](int) { return std::string("x"); }), "[]");
}

}  // namespace
}  // namespace quorvane::records
