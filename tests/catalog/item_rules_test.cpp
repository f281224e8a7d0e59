// One catalogue item: validation, ids, and the reading of stored texts.
#include "catalog/item_rules.hpp"

#include <gtest/gtest.h>

namespace quorvane::catalog {
namespace {

using records::CatalogItem;
using records::ItemKind;
using records::VatTreatment;

// Sets just the two fields that the validation cases vary and leaves the rest at their defaults.
CatalogItem item(std::string description, std::string unit_price) {
    CatalogItem out;
    out.description = std::move(description);
    out.unit_price = std::move(unit_price);
    return out;
}

struct ValidationCase {
    std::string description;
    std::string unit_price;
    std::string_view error;  // empty: valid
};

// The price must be a plain decimal from zero up to, but not including, 1e15. "-0.00" passes
// because its value is zero, while "-0.01" fails. An underscore between digits is accepted, an
// inner space or a comma is not, so "12,50" has to go through normalize_decimal first.
TEST(ValidateCatalogItem, DescriptionThenPrice) {
    const ValidationCase cases[] = {
        {"Koffie", "12.50", ""},
        {"Koffie", "+3", ""},
        {"Koffie", "1_000", ""},
        {"Koffie", "1e3", ""},
        {"Koffie", "2.5E-1", ""},
        {"Koffie", "-0.00", ""},
        {"Koffie", "0", ""},
        {"Koffie", " 5 ", ""},
        {"Koffie",
         "\xC2\xA0"
         "5\t",
         ""},  // Unicode white space around the price
        {"  Koffie ", "1", ""},
        {"Koffie", "999999999999999.99", ""},  // a cent below the amount limit
        {"Koffie", "9.9999999999999999e14", ""},
        {"Koffie", "1e15", invalid_price},
        {"Koffie", "1000000000000000.00", invalid_price},
        {"Koffie", "1e28", invalid_price},
        {"Koffie", "12,50", invalid_price},
        {"Koffie", "", invalid_price},
        {"Koffie", "   ", invalid_price},
        {"Koffie", "abc", invalid_price},
        {"Koffie", "-1", invalid_price},
        {"Koffie", "-0.01", invalid_price},
        {"Koffie", "1 000", invalid_price},
        {"Koffie",
         "\xE2\x82\xAC"
         "5",
         invalid_price},
        {"", "1", description_required},
        {"  ", "abc", description_required},  // the description is tested first
        {"\xE3\x80\x80\n", "1", description_required},
    };
    for (const auto& c : cases) {
        // An item with both fields bad reports one error, the one for the description.
        auto result = validate_catalog_item(item(c.description, c.unit_price));
        if (c.error.empty()) {
            EXPECT_TRUE(result.has_value()) << c.description << " / " << c.unit_price;
        } else {
            // ASSERT keeps error() from being read on a successful result. It also ends the whole
            // test, so later cases do not run, whereas the EXPECT above lets the loop go on.
            ASSERT_FALSE(result.has_value()) << c.description << " / " << c.unit_price;
            EXPECT_EQ(result.error(), c.error) << c.description << " / " << c.unit_price;
        }
    }
}

// Five digits is a minimum width: 42 is padded to 00042, but 100000 keeps its six digits. Sorted
// as text, "ART-100000" therefore comes before "ART-99999".
TEST(CatalogId, ArtAndAtLeastFiveDigits) {
    EXPECT_EQ(catalog_id(1), "ART-00001");
    EXPECT_EQ(catalog_id(42), "ART-00042");
    EXPECT_EQ(catalog_id(99999), "ART-99999");
    EXPECT_EQ(catalog_id(100000), "ART-100000");
}

TEST(CatalogId, OwnIdIsAnyTextThatIsNotBlank) {
    EXPECT_FALSE(has_own_id(""));
    EXPECT_FALSE(has_own_id("   "));
    EXPECT_TRUE(has_own_id("X-1"));
    // Spaces around an id do not make it blank.
    EXPECT_TRUE(has_own_id(" X "));
}

// Stored texts must match exactly, without the trimming and case folding that CSV cells get:
// "product " and "Reduced" both take the fallback.
TEST(StoredTexts, UnknownKindIsServiceAndUnknownVatIsStandard) {
    EXPECT_EQ(stored_item_kind("product"), ItemKind::product);
    // The fallback is the reverse of the import, where an empty kind cell gives product.
    for (auto text : {"service", "Product", "product ", "", "goods"})
        EXPECT_EQ(stored_item_kind(text), ItemKind::service) << text;

    EXPECT_EQ(stored_vat("reduced"), VatTreatment::reduced);
    EXPECT_EQ(stored_vat("zero"), VatTreatment::zero);
    EXPECT_EQ(stored_vat("exempt"), VatTreatment::exempt);
    EXPECT_EQ(stored_vat("reverse"), VatTreatment::reverse);
    // "hoog" is a word for CSV cells, not a stored text; it ends at standard through the fallback.
    for (auto text : {"standard", "Reduced", "9", "", "hoog"})
        EXPECT_EQ(stored_vat(text), VatTreatment::standard) << text;
}

}  // namespace
}  // namespace quorvane::catalog
