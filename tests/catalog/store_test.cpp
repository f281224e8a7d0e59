// The catalogue store against a migrated database: a damaged row is an error that
// names its column, never an item with an empty field.
#include "catalog/store.hpp"

#include <gtest/gtest.h>

#include "records/json_writer.hpp"
#include "support/temp_database.hpp"

namespace quorvane::catalog {
namespace {

using testing::TempDatabase;

TEST(CatalogStore, ADamagedRowNamesItsColumn) {
    // Only bytes keep their type in a TEXT column; kind and flag have CHECKs.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"INSERT INTO catalog_items (company_id, id, description) VALUES ('acme', 'A', X'00')",
         "catalog_items.description"},
        {"INSERT INTO catalog_items (company_id, id, description, unit) VALUES ('acme', 'A', 'x', X'00')",
         "catalog_items.unit"},
        {"INSERT INTO catalog_items (company_id, id, description, unit_price) VALUES ('acme', 'A', 'x', X'00')",
         "catalog_items.unit_price"},
    };
    for (const auto& [insert, column] : cases) {
        SCOPED_TRACE(column);
        TempDatabase db;
        db.exec(insert);
        const auto expected = "column " + std::string(column) + " has an unexpected type";
        auto one = db.pool().run_sync([](storage::Connection& conn) { return get_catalog_item(conn, "acme", "A"); });
        ASSERT_FALSE(one.has_value());
        EXPECT_EQ(one.error().kind, storage::StorageError::Kind::decode);
        EXPECT_EQ(one.error().message, expected);
        auto all = db.pool().run_sync([](storage::Connection& conn) { return list_catalog_items(conn, "acme", {}); });
        ASSERT_FALSE(all.has_value());
        EXPECT_EQ(all.error().message, expected);
        auto text =
            db.pool().run_sync([](storage::Connection& conn) { return list_catalog_items_text(conn, "acme", {}); });
        ASSERT_FALSE(text.has_value());
        EXPECT_EQ(text.error().message, expected);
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
    for (const std::optional<std::string>& search : {std::optional<std::string>(), std::optional<std::string>("kaas"),
                                                    std::optional<std::string>("nothing")}) {
        SCOPED_TRACE(search.value_or("(none)"));
        auto found =
            db.pool().run_sync([&](storage::Connection& conn) { return list_catalog_items(conn, "acme", search); });
        ASSERT_TRUE(found.has_value());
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
