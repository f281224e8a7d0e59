// The query-string reader: form decoding, exact key matching, duplicates and
// the integer parse messages.
#include "records/query_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/query_records.hpp"

namespace quorvane::records {
namespace {

// Expected messages in the tables below leave this part out; expect_query_refusals puts it in
// front of each before comparing.
constexpr std::string_view prefix = "Failed to deserialize query string: ";

TEST(QueryDecoding, SplitsAndDecodes) {
    // The empty piece between the two & gives no pair, and both "b=" and a bare "c" give an empty
    // value. "d=1=2" splits at its first equals sign. Escapes are decoded after splitting, so %26
    // becomes a literal & inside the value of e, and the malformed %zz and %4 stay as written.
    const QueryPairs expected{{"a", "x y"}, {"b", ""}, {"c", ""}, {"d", "1=2"}, {"e", "a b&c+"}, {"f g", "%zz%4"}};
    EXPECT_EQ(decode_query("a=x+y&&b=&c&d=1=2&e=a+b%26c%2B&f%20g=%zz%4"), expected);
    EXPECT_TRUE(decode_query("").empty());
    // Bytes that are not UTF-8 become U+FFFD.
    EXPECT_EQ(decode_query("k=%C3%28"), (QueryPairs{{"k", "\xEF\xBF\xBD("}}));
    // C3 A9 is a complete two-byte sequence and passes through, whereas above C3 is followed by
    // 28, which is no continuation byte, so C3 alone is replaced and "(" is kept.
    EXPECT_EQ(decode_query("k=%C3%A9"), (QueryPairs{{"k", "\xC3\xA9"}}));
}

// The text member of a query that must read.
template <typename T, typename Member>
std::optional<std::string> text_of(std::string_view query, Member member) {
    // A failed read and an absent member both return nullopt. The expectation on the read keeps a
    // refusal from passing as an absent member, and it is not an ASSERT because those need a
    // function returning void.
    auto read = read_query<T>(query);
    EXPECT_TRUE(read.has_value()) << query;
    return read ? (*read).*member : std::nullopt;
}

TEST(QueryRecords, TextMembers) {
    EXPECT_EQ(text_of<CompanyQuery>("company_id=a+b", &CompanyQuery::company_id), "a b");
    EXPECT_EQ(text_of<CompanyQuery>("company_id=%41", &CompanyQuery::company_id), "A");
    // An empty value is the empty text, not an absent member.
    EXPECT_EQ(text_of<CompanyQuery>("company_id=", &CompanyQuery::company_id), "");
    EXPECT_EQ(text_of<CompanyQuery>("company_id", &CompanyQuery::company_id), "");
    // Keys match exactly; unknown ones are ignored, even when repeated.
    EXPECT_EQ(text_of<CompanyQuery>("Company_ID=x&companyId=y&limit=5&limit=6", &CompanyQuery::company_id),
              std::nullopt);
    // Keys are decoded before they are matched.
    EXPECT_EQ(text_of<CompanyQuery>("company%5Fid=z", &CompanyQuery::company_id), "z");
    // The %26 is still an escape when the text is split, so the value runs on past it.
    EXPECT_EQ(text_of<SearchQuery>("search=a+b%26c", &SearchQuery::search), "a b&c");
    EXPECT_EQ(text_of<ConvertQuery>("to=Quote", &ConvertQuery::to), "Quote");
}

struct QueryRefusalCase {
    std::string query;
    std::string message;
};

// ASSERT_FALSE guards the calls to error() and returns from this helper alone: the remaining cases
// of that call are skipped, but the calling test goes on to its next table.
template <typename T>
void expect_query_refusals(const std::vector<QueryRefusalCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto read = read_query<T>(c.query);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().status(), 400);
        EXPECT_EQ(read.error().kind_name(), "InvalidQuery");
        EXPECT_EQ(read.error().text, std::string(prefix) + c.message);
    }
}

TEST(QueryRecords, Refusals) {
    // Equal values do not excuse a repeated known key. In the third case %5f decodes to an
    // underscore first, so both spellings are the same key.
    expect_query_refusals<CompanyQuery>({
        {"company_id=a&company_id=b", "duplicate field `company_id`"},
        {"company_id=acme&company_id=acme", "duplicate field `company_id`"},
        {"company_id=a&company%5fid=b", "duplicate field `company_id`"},
    });
    // 18446744073709551616 is 2^64, one more than the member holds. Twenty nines overflow before
    // the x is reached, so the size is reported. With "limit=x&limit=1" the first value fails
    // before the second key is seen; with "limit=1&limit=x" the repeated key is refused before its
    // value is parsed.
    expect_query_refusals<DashboardQuery>({
        {"limit=abc", "invalid digit found in string"},
        {"limit=-1", "invalid digit found in string"},
        {"limit=%2B", "invalid digit found in string"},
        // "+" is a blank in a query string; a plus sign is sent as %2B.
        {"limit=+5", "invalid digit found in string"},
        {"limit= 5", "invalid digit found in string"},
        {"limit=", "cannot parse integer from empty string"},
        {"limit", "cannot parse integer from empty string"},
        {"limit=18446744073709551616", "number too large to fit in target type"},
        // The first fault in the text decides.
        {"limit=99999999999999999999x", "number too large to fit in target type"},
        {"limit=x&limit=1", "invalid digit found in string"},
        {"limit=1&limit=x", "duplicate field `limit`"},
    });
    // Both numbers lie one step outside the signed 64-bit range, and a lone minus sign counts as a
    // bad digit, not as empty text.
    expect_query_refusals<LevelQuery>({
        {"level=-9223372036854775809", "number too small to fit in target type"},
        {"level=9223372036854775808", "number too large to fit in target type"},
        {"level=1.5", "invalid digit found in string"},
        {"level=-", "invalid digit found in string"},
    });
    expect_query_refusals<PosBatchQuery>({
        {"", "missing field `register`"},
        {"business_day=2024-01-01", "missing field `register`"},
    });
}

TEST(QueryRecords, IntegerMembers) {
    // %2B5 decodes to "+5", and one leading plus is accepted even for this unsigned member.
    auto plus = read_query<DashboardQuery>("limit=%2B5");
    ASSERT_TRUE(plus.has_value());
    EXPECT_EQ(plus->limit, 5u);
    auto largest = read_query<DashboardQuery>("limit=18446744073709551615");
    ASSERT_TRUE(largest.has_value());
    EXPECT_EQ(largest->limit, UINT64_MAX);
    auto negative = read_query<LevelQuery>("level=-1");
    ASSERT_TRUE(negative.has_value());
    EXPECT_EQ(negative->level, -1);
    // The magnitude of INT64_MIN is one more than INT64_MAX, so a parser that reads the digits as
    // a positive number and then negates would refuse this valid value.
    auto smallest = read_query<LevelQuery>("level=-9223372036854775808");
    ASSERT_TRUE(smallest.has_value());
    EXPECT_EQ(smallest->level, INT64_MIN);
    auto absent = read_query<LevelQuery>("company_id=x");
    ASSERT_TRUE(absent.has_value());
    EXPECT_FALSE(absent->level.has_value());
}

TEST(QueryRecords, RegisterIsRequiredButMayBeEmpty) {
    // A required member needs its key, not a non-empty value: "register=" reads, while the empty
    // query is refused above.
    auto empty = read_query<PosBatchQuery>("register=");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->register_, "");
    // Decoding and reading are run as two steps here, so pairs that are already decoded must not
    // be decoded again.
    auto named = read_query_pairs<PosBatchQuery>(decode_query("register=R1&business_day=2024-01-05"));
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->register_, "R1");
    EXPECT_EQ(named->business_day, "2024-01-05");
}

}  // namespace
}  // namespace quorvane::records
