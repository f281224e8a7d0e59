// The relations store against a migrated database: a damaged row is an error that
// names its column, never a relation with an empty field.
#include "relations/store.hpp"

#include <gtest/gtest.h>

#include "support/temp_database.hpp"

namespace quorvane::relations {
namespace {

using testing::TempDatabase;

TEST(RelationStore, ADamagedRowNamesItsColumn) {
    // Only bytes keep their type in a TEXT column; numbers become text.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"INSERT INTO relations (company_id, id, name) VALUES ('acme', 'R', X'00')", "relations.name"},
        {"INSERT INTO relations (company_id, id, name, contact) VALUES ('acme', 'R', 'x', X'00')", "relations.contact"},
        {"INSERT INTO relations (company_id, id, name, segment) VALUES ('acme', 'R', 'x', X'00')", "relations.segment"},
    };
    for (const auto& [insert, column] : cases) {
        SCOPED_TRACE(column);
        TempDatabase db;
        db.exec(insert);
        const auto expected = "column " + std::string(column) + " has an unexpected type";
        auto one = db.pool().run_sync([](storage::Connection& conn) { return fetch_relation(conn, "acme", "R"); });
        ASSERT_FALSE(one.has_value());
        EXPECT_EQ(one.error().kind, storage::StorageError::Kind::decode);
        EXPECT_EQ(one.error().message, expected);
        auto all = db.pool().run_sync([](storage::Connection& conn) { return query_relations(conn, "acme", {}); });
        ASSERT_FALSE(all.has_value());
        EXPECT_EQ(all.error().message, expected);
    }
}

}  // namespace
}  // namespace quorvane::relations
