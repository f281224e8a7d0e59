// Catalogue CSV rows: header names, cell words, prices and the merge on the description.
#include "catalog/import_rules.hpp"

#include <gtest/gtest.h>

#include <array>

namespace quorvane::catalog {
namespace {

using records::CatalogItem;
using records::ItemKind;
using records::VatTreatment;

// Header names are compared trimmed and without regard to case, and each field holds the
// zero-based position of its column: " Omschrijving " gives 0, "Incl_BTW" gives 5.
TEST(ImportColumns, HeaderNamesInDutchAndEnglish) {
    auto columns = find_import_columns({" Omschrijving ", "PRIJS", "Eenheid", "BTW", "Soort", "Incl_BTW"});
    // ASSERT rather than EXPECT, because the lines below dereference the result and must not run
    // when no columns were found.
    ASSERT_TRUE(columns);
    EXPECT_EQ(columns->description, 0u);
    EXPECT_EQ(columns->unit_price, 1u);
    EXPECT_EQ(columns->unit, 2u);
    EXPECT_EQ(columns->vat, 3u);
    EXPECT_EQ(columns->kind, 4u);
    EXPECT_EQ(columns->price_includes_vat, 5u);

    // The order differs from the Dutch row, so positions must come from the names: kind is now 0
    // and unit_price 3.
    auto english = find_import_columns({"kind", "description", "unit", "unit_price", "vat", "price_includes_vat"});
    ASSERT_TRUE(english);
    EXPECT_EQ(english->kind, 0u);
    EXPECT_EQ(english->description, 1u);
    EXPECT_EQ(english->unit_price, 3u);
    EXPECT_EQ(english->price_includes_vat, 5u);
}

// "tarief" counts as a name for both the price and the VAT, so a two-column header fills both
// fields with index 1. The optional columns stay empty instead of getting a default index.
TEST(ImportColumns, OneColumnCanServeTwoFieldsAndTheFirstMatchWins) {
    auto columns = find_import_columns({"omschrijving", "tarief"});
    ASSERT_TRUE(columns);
    EXPECT_EQ(columns->unit_price, 1u);
    EXPECT_EQ(columns->vat, 1u);
    EXPECT_FALSE(columns->unit);
    EXPECT_FALSE(columns->kind);
    EXPECT_FALSE(columns->price_includes_vat);

    // "product" names the description, not the kind; the leftmost match wins.
    auto product = find_import_columns({"type", "product", "naam", "bedrag", "prijs"});
    ASSERT_TRUE(product);
    // "naam" at 2 and "prijs" at 4 also name these fields, but "product" at 1 and "bedrag" at 3
    // stand further left.
    EXPECT_EQ(product->description, 1u);
    EXPECT_EQ(product->kind, 0u);
    EXPECT_EQ(product->unit_price, 3u);
}

TEST(ImportColumns, DescriptionAndPriceAreRequired) {
    EXPECT_FALSE(find_import_columns({"naam", "btw"}));
    EXPECT_FALSE(find_import_columns({"prijs"}));
    EXPECT_FALSE(find_import_columns({"naam;prijs"}));  // read with the wrong delimiter
    // The trailing space in "omschrijving " does no harm; the row fails because "prijs (eur)" is
    // not a price name, as names must match whole.
    EXPECT_FALSE(find_import_columns({"omschrijving ", "prijs (eur)"}));
    EXPECT_FALSE(find_import_columns({}));
}

// When both separators occur, the last one is the decimal sign and the other is dropped: "1.2.3,4"
// gives "123.4". With commas alone each becomes a point, so "1,234,567" gives "1.234.567". A lone
// point stays, which makes "1.234" a little over one. Text that is no number passes through
// unchanged.
TEST(NormalizeDecimal, SeparatorsBecomeAPoint) {
    // The no-break space literal is split because a hex escape takes in every hex digit after it,
    // here the zeros.
    const std::array<std::pair<std::string_view, std::string_view>, 12> cases{{
        {"12,50", "12.50"},
        {"1.234,56", "1234.56"},
        {"1,234.56", "1234.56"},
        {"1.234", "1.234"},
        {"1 000", "1000"},
        {" 1 234,50 ", "1234.50"},
        {"1\xC2\xA0"
         "000,5",
         "1000.5"},  // no-break space inside
        {"1,234,567", "1.234.567"},
        {"1.2.3,4", "123.4"},
        {"12.50", "12.50"},
        {"abc", "abc"},
        {"", ""},
    }};
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize_decimal(in), out) << in;
}

TEST(CellWords, VatKindAndYes) {
    // Words are trimmed and case is ignored, but inner spaces count: " 6 " is reduced while "9 %"
    // is not recognised. Unrecognised and empty text gives standard, not an error.
    const std::array<std::pair<std::string_view, VatTreatment>, 16> vat{{
        {"9%", VatTreatment::reduced},
        {"Laag", VatTreatment::reduced},
        {" 6 ", VatTreatment::reduced},
        {"9 %", VatTreatment::standard},
        {"21", VatTreatment::standard},
        {"hoog", VatTreatment::standard},
        {"", VatTreatment::standard},
        {"12,50", VatTreatment::standard},
        {"0%", VatTreatment::zero},
        {"NUL", VatTreatment::zero},
        {"vrij", VatTreatment::exempt},
        {"Vrijgesteld", VatTreatment::exempt},
        {"exempt", VatTreatment::exempt},
        {"verlegd", VatTreatment::reverse},
        {"REVERSE", VatTreatment::reverse},
        {"reduced", VatTreatment::reduced},
    }};
    for (const auto& [text, treatment] : vat) EXPECT_EQ(parse_vat_code(text), treatment) << text;

    for (auto text : {"Uur", "diensten", " dienst ", "SERVICE"}) EXPECT_TRUE(is_service_kind(text)) << text;
    // Only whole known words mean a service, so the plurals "services" and "uren" do not, though
    // "diensten" does.
    for (auto text : {"product", "services", "", "uren"}) EXPECT_FALSE(is_service_kind(text)) << text;

    for (auto text : {"1", "J", "y", "Ja", "YES", "true", "incl", "Inclusief"}) EXPECT_TRUE(parse_yes(text)) << text;
    // Whatever is not a known yes word reads as no, including "yes please", which merely starts
    // with one.
    for (auto text : {"0", "nee", "", "false", "yes please"}) EXPECT_FALSE(parse_yes(text)) << text;
}

TEST(ItemFromRecord, CellsAreTrimmedAndMissingCellsAreEmpty) {
    auto columns = find_import_columns({"naam", "prijs", "eenheid", "btw", "soort", "incl"});
    ASSERT_TRUE(columns);
    // The indexes found in the header pick the cells of the row. The price goes from " 2,50 " to
    // "2.50", the company comes from the argument and the id stays empty.
    auto item = item_from_record({" Koffie zwart ", " 2,50 ", " kop ", "laag", "dienst", "ja"}, *columns, "acme");
    EXPECT_EQ(item, (CatalogItem{.company_id = "acme",
                                 .id = "",
                                 .kind = ItemKind::service,
                                 .description = "Koffie zwart",
                                 .unit = "kop",
                                 .unit_price = "2.50",
                                 .vat = VatTreatment::reduced,
                                 .price_includes_vat = true}));

    // The header has six columns but this row two cells, so indexes 2 to 5 lie past its end and
    // must read as empty cells.
    auto short_row = item_from_record({"Thee", "1"}, *columns, "acme");
    EXPECT_EQ(short_row.unit, std::nullopt);
    EXPECT_EQ(short_row.kind, ItemKind::product);
    EXPECT_EQ(short_row.vat, VatTreatment::standard);
    EXPECT_FALSE(short_row.price_includes_vat);

    // With no cells at all even the required description is past the end; it comes out empty.
    EXPECT_EQ(item_from_record({}, *columns, "acme").description, "");
    // A blank unit cell becomes nullopt, not an empty string, just like a missing one.
    EXPECT_EQ(item_from_record({"Thee", "1", "  "}, *columns, "acme").unit, std::nullopt);
}

TEST(KeepAbsentFields, OnlyColumnsTheFileLacksKeepTheirStoredValue) {
    const CatalogItem stored{.company_id = "default",
                             .id = "ART-00007",
                             .kind = ItemKind::service,
                             .description = "koffie",
                             .unit = "kop",
                             .unit_price = "2.50",
                             .vat = VatTreatment::reduced,
                             .price_includes_vat = true};

    // A price-only file keeps unit, VAT, kind and flag.
    auto price_only = find_import_columns({"omschrijving", "prijs"});
    ASSERT_TRUE(price_only);
    // The row is read first, which gives the absent columns their empty-cell values; the merge
    // then puts the stored ones back. Description and price have columns, so "koffie" becomes
    // "Koffie" and 2.50 becomes 3.00.
    auto merged = keep_absent_fields(item_from_record({"Koffie", "3,00"}, *price_only, "default"), stored, *price_only);
    EXPECT_EQ(merged, (CatalogItem{.company_id = "default",
                                   .id = "ART-00007",
                                   .kind = ItemKind::service,
                                   .description = "Koffie",
                                   .unit = "kop",
                                   .unit_price = "3.00",
                                   .vat = VatTreatment::reduced,
                                   .price_includes_vat = true}));

    // Present but empty cells give their empty-cell values.
    auto all = find_import_columns({"omschrijving", "prijs", "eenheid", "btw", "soort", "incl"});
    ASSERT_TRUE(all);
    // The header decides, not the cell: with all six columns present, the empty cells replace the
    // stored unit, VAT, kind and flag.
    auto emptied = keep_absent_fields(item_from_record({"Koffie", "3", "", "", "", ""}, *all, "default"), stored, *all);
    EXPECT_EQ(emptied.unit, std::nullopt);
    EXPECT_EQ(emptied.vat, VatTreatment::standard);
    EXPECT_EQ(emptied.kind, ItemKind::product);
    EXPECT_FALSE(emptied.price_includes_vat);
    // The id has no column, so the stored one survives even here.
    EXPECT_EQ(emptied.id, "ART-00007");
}

TEST(MatchKey, TrimmedUnicodeLowerCase) {
    EXPECT_EQ(match_key(" Koffie "), "koffie");
    EXPECT_EQ(match_key("koffie\t"), match_key("KOFFIE"));
    // The literal is split before "clair" because c is a hex digit and would join the escape.
    EXPECT_EQ(match_key("\xC3\x89"
                        "clair"),
              "\xC3\xA9"
              "clair");                                                                            // É
    EXPECT_EQ(match_key("\xD0\x9C\xD0\x9E\xD0\xA0\xD0\x95"), "\xD0\xBC\xD0\xBE\xD1\x80\xD0\xB5");  // МОРЕ
    // Only the ends are trimmed; one inner space more gives another key, so these two descriptions
    // do not match.
    EXPECT_NE(match_key("Koffie zwart"), match_key("Koffie  zwart"));
}

}  // namespace
}  // namespace quorvane::catalog
