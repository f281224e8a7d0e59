// The catalogue store against a migrated database: a text that another tool
// stored as bytes is read as their text, an amount among them as any stored
// amount.
#include "catalog/store.hpp"

#include <gtest/gtest.h>

#include "records/json_writer.hpp"
#include "support/temp_database.hpp"

namespace quorvane::catalog {
namespace {

using testing::TempDatabase;

// Each case overwrites one column of a valid row with a blob literal, then checks it through the
// single lookup, the list and the list written straight to text.
TEST(CatalogStore, BytesStoredInATextColumnReadAsTheirText) {
    const struct {
        std::string_view column, bytes, text;
    } cases[] = {
        {"description", "X'4B6F66666965FF'", "Koffie\xFF"},
        {"unit", "X'757572'", "uur"},
        {"unit_price", "X'31322E3530'", "12.50"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        // A fresh database for each case keeps the blob of the case before out of the way and lets
        // the list be checked for exactly one item.
        TempDatabase db;
        db.exec("INSERT INTO catalog_items (company_id, id, description, unit, unit_price) "
                "VALUES ('acme', 'A', 'x', 'stuk', '1')");
        // The literal goes into the statement unquoted, because within quotes X'757572' would be
        // stored as those characters and not as the three bytes of "uur".
        db.exec("UPDATE catalog_items SET " + std::string(c.column) + " = " + std::string(c.bytes));
        // The optional unit is dereferenced in the unit case alone, where the column has just been
        // given a value.
        const auto field = [&](const records::CatalogItem& item) -> std::string {
            return c.column == "description" ? item.description : c.column == "unit" ? *item.unit : item.unit_price;
        };
        auto one = db.pool().run_sync([](storage::Connection& conn) { return get_catalog_item(conn, "acme", "A"); });
        ASSERT_TRUE(one.has_value()) << one.error().message;
        // The outer result tells whether the query ran, the inner one whether the item was found.
        // Both must hold before the double dereference below.
        ASSERT_TRUE(one->has_value());
        EXPECT_EQ(field(**one), c.text);
        auto all = db.pool().run_sync([](storage::Connection& conn) { return list_catalog_items(conn, "acme", {}); });
        ASSERT_TRUE(all.has_value()) << all.error().message;
        ASSERT_EQ(all->size(), 1u);
        EXPECT_EQ(field(all->front()), c.text);
        auto text =
            db.pool().run_sync([](storage::Connection& conn) { return list_catalog_items_text(conn, "acme", {}); });
        ASSERT_TRUE(text.has_value()) << text.error().message;
        // The expected text is built from the record of the single lookup, so a byte such as 0xFF
        // must come out of the direct writer just as it comes out of the JSON tree.
        EXPECT_EQ(std::move(*text).text(),
                  records::to_json_text(nlohmann::json{{"items", nlohmann::json::array({records::to_json(**one)})}}));
    }
}

// The list written as its rows are read is the JSON tree's text of the records,
// byte for byte, for awkward values (prices as stored, units absent), with and
// without a search.
TEST(CatalogStore, ListTextIsTheTextOfTheRecords) {
    TempDatabase db;
    db.exec("INSERT INTO catalog_items (company_id, id, kind, description, unit, unit_price, vat, price_includes_vat) "
            "VALUES ('acme', 'ART-1', 'product', 'Kaas \"extra\" ' || char(31) || 'oud', NULL, '12.3450', 'standard', 1), "
            "('acme', 'ART-2', 'service', 'Crème brûlée\\', 'stuk', '-0.5', 'unknown', 0), "
            "('other', 'ART-3', 'service', 'Elsewhere', NULL, '1', 'zero', 0)");
    // The expected items come from list_catalog_items with the same search, so this pins that the
    // two functions agree, not which rows a search finds.
    for (const std::optional<std::string>& search : {std::optional<std::string>(), std::optional<std::string>("kaas"),
                                                    std::optional<std::string>("nothing")}) {
        SCOPED_TRACE(search.value_or("(none)"));
        auto found =
            db.pool().run_sync([&](storage::Connection& conn) { return list_catalog_items(conn, "acme", search); });
        ASSERT_TRUE(found.has_value());
        // It has to start as an array: a default json value is null, and a search without results
        // would then be expected as null in place of [].
        nlohmann::json items = nlohmann::json::array();
        for (const auto& item : *found) items.push_back(records::to_json(item));
        auto text = db.pool().run_sync(
            [&](storage::Connection& conn) { return list_catalog_items_text(conn, "acme", search); });
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(std::move(*text).text(), records::to_json_text(nlohmann::json{{"items", std::move(items)}}));
    }
}

}  // namespace
}  // namespace quorvane::catalog
