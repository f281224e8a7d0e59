// One relation: validation, ids and the stored language code.
#include "relations/rules.hpp"

#include <gtest/gtest.h>

namespace quorvane::relations {
namespace {

using records::DocLang;

// Checks the rules for a single relation without a server or database. White space includes
// Unicode blanks such as U+00A0 and U+2003, and a valid name may have blanks around it.
TEST(ValidateRelation, NameMustHoldMoreThanWhiteSpace) {
    records::Relation relation;
    for (auto name : {"", "  ", "\t\n", "\xC2\xA0", "\xE2\x80\x83"}) {
        relation.name = name;
        auto result = validate_relation(relation);
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error(), "error.relation.name_required");
    }
    for (auto name : {"Acme", "  Acme  ", "\xEF\xBB\xBF"}) {  // U+FEFF is no white space
        relation.name = name;
        EXPECT_TRUE(validate_relation(relation)) << name;
    }
}

// Six is a minimum width: 42 is padded to 000042, while 1000000 keeps its seven digits.
TEST(RelationId, AtLeastSixDigits) {
    EXPECT_EQ(relation_id(1), "000001");
    EXPECT_EQ(relation_id(42), "000042");
    EXPECT_EQ(relation_id(999999), "999999");
    EXPECT_EQ(relation_id(1000000), "1000000");
    EXPECT_FALSE(has_own_id("   "));
    EXPECT_TRUE(has_own_id(" 12"));
}

// Outer white space and case are ignored, but the rest must match a code exactly, so "eng" and "e
// n" fall back to nl.
TEST(ParseDocLang, LenientReadOfStoredCodes) {
    const std::pair<std::string_view, DocLang> cases[] = {
        {"nl", DocLang::nl}, {"en", DocLang::en}, {"EN", DocLang::en}, {" DE", DocLang::de}, {"fr\t", DocLang::fr},
        {"Fr", DocLang::fr}, {"xx", DocLang::nl}, {"", DocLang::nl},   {"eng", DocLang::nl}, {"e n", DocLang::nl},
    };
    for (const auto& [text, lang] : cases) EXPECT_EQ(parse_doc_lang(text), lang) << text;
}

}  // namespace
}  // namespace quorvane::relations
