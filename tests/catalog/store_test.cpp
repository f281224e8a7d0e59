// The catalogue store against a migrated database: a damaged row is an error that
// names its column, never an item with an empty field.
#include "catalog/store.hpp"

#include <gtest/gtest.h>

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
        auto one = db.pool().run_sync([](storage::Connection& conn) { return fetch_catalog_item(conn, "acme", "A"); });
        ASSERT_FALSE(one.has_value());
        EXPECT_EQ(one.error().kind, storage::StorageError::Kind::decode);
        EXPECT_EQ(one.error().message, expected);
        auto all = db.pool().run_sync([](storage::Connection& conn) { return query_catalog_items(conn, "acme", {}); });
        ASSERT_FALSE(all.has_value());
        EXPECT_EQ(all.error().message, expected);
    }
}

}  // namespace
}  // namespace quorvane::catalog
