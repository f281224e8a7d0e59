// The enumerations: exact texts both ways and the unknown-variant message.
#include "records/enumerations.hpp"

#include <gtest/gtest.h>

#include <string>

#include "records/json_writer.hpp"

namespace quorvane::records {
namespace {

// Every variant written reads back as itself.
template <EnumerationType E>
void expect_round_trip() {
    // Casting the index works only while the enumerators count up from 0 without gaps, in the
    // order of the texts.
    for (std::size_t code = 0; code < Enumeration<E>::texts.size(); ++code) {
        const auto value = static_cast<E>(code);
        // Two variants that shared a text would fail here, since reading that text can give only
        // one of them.
        EXPECT_EQ(enum_from_text<E>(enum_text(value)), value) << enum_text(value);
    }
}

TEST(Enumerations, TextsReadBack) {
    expect_round_trip<DocKind>();
    expect_round_trip<InvoiceStatus>();
    expect_round_trip<VatTreatment>();
    expect_round_trip<LineType>();
    expect_round_trip<Frequency>();
    expect_round_trip<CostMode>();
    expect_round_trip<ItemKind>();
    expect_round_trip<DocLang>();
    expect_round_trip<Category>();
    expect_round_trip<Status>();
    expect_round_trip<FieldKind>();
    // Here the text differs from the C++ name: the enumerator is boolean, the JSON text is "bool".
    EXPECT_EQ(to_json_text(json_value(FieldKind::boolean)), R"("bool")");
    EXPECT_EQ(to_json_text(json_value(InvoiceStatus::partially_paid)), R"("partially_paid")");
}

TEST(Enumerations, MatchExactly) {
    // Blanks are not trimmed, letter case counts, and a longer word that begins with a known text
    // does not match.
    for (const char* text : {"Invoice", " invoice", "invoice ", "invoices", ""})
        EXPECT_FALSE(doc_kind_from_str(text).has_value()) << text;
    EXPECT_EQ(doc_lang_from_str("nl"), DocLang::nl);
    EXPECT_FALSE(doc_lang_from_str("NL").has_value());
}

TEST(Enumerations, UnknownVariantMessage) {
    EXPECT_EQ(doc_kind_from_str("bill").error(),
              "unknown variant `bill`, expected one of `invoice`, `quote`, `order`, `credit_note`");
    // With two variants the message joins them with "or"; the enumerations with three or four
    // variants use "expected one of" and a list with commas.
    EXPECT_EQ(item_kind_from_str("goods").error(), "unknown variant `goods`, expected `product` or `service`");
    EXPECT_EQ(cost_mode_from_str("Fixed").error(), "unknown variant `Fixed`, expected one of `none`, `fixed`, `wik`");
}

}  // namespace
}  // namespace quorvane::records
