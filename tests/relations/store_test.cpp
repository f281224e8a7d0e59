// The relations store against a migrated database: a damaged row is an error that
// names its column, never a relation with an empty field.
#include "relations/store.hpp"

#include <gtest/gtest.h>

#include "records/json_writer.hpp"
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
        auto text = db.pool().run_sync([](storage::Connection& conn) { return write_relations_text(conn, "acme", {}); });
        ASSERT_FALSE(text.has_value());
        EXPECT_EQ(text.error().message, expected);
    }
}

// The list written as its rows are read is the JSON tree's text of the records,
// byte for byte, for awkward values, with and without a search.
TEST(RelationStore, ListTextIsTheTextOfTheRecords) {
    TempDatabase db;
    db.exec("INSERT INTO relations (company_id, id, name, contact, email, tax_ident, street, city, iban) VALUES "
            "('acme', '000001', 'Bakkerij \"De Zon\"', NULL, 'a\\b@x.nl', 'NL001', 'Straat 1' || char(10) || 'hoog', "
            "'Zürich', NULL), "
            "('acme', '000002', 'Ümlaut ' || char(1) || ' tab' || char(9), 'Jan', NULL, NULL, '', '€ city', "
            "'NL91ABNA0417164300'), "
            "('other', '000003', 'Elsewhere', NULL, NULL, NULL, '', '', NULL)");
    for (const std::optional<std::string>& search : {std::optional<std::string>(), std::optional<std::string>("zon"),
                                                    std::optional<std::string>("nothing")}) {
        SCOPED_TRACE(search.value_or("(none)"));
        auto found = db.pool().run_sync([&](storage::Connection& conn) { return query_relations(conn, "acme", search); });
        ASSERT_TRUE(found.has_value());
        nlohmann::json items = nlohmann::json::array();
        for (const auto& relation : *found) items.push_back(records::to_json(relation));
        auto text =
            db.pool().run_sync([&](storage::Connection& conn) { return write_relations_text(conn, "acme", search); });
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, records::to_json_text(nlohmann::json{{"items", std::move(items)}}));
    }
}

}  // namespace
}  // namespace quorvane::relations
