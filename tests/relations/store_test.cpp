// The relations store against a migrated database: a text that another tool
// stored as bytes is read as their text, with one WARN that names the row.
#include "relations/store.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/try.hpp"
#include "records/json_writer.hpp"
#include "storage/operations.hpp"
#include "support/log_capture.hpp"
#include "support/temp_database.hpp"
#include "support/text_lines.hpp"

namespace quorvane::relations {
namespace {

using testing::TempDatabase;

// Every read of the relation gives the bytes as its text (JSON puts U+FFFD for
// what is not UTF-8), and of them all, on one connection, one WARN names the
// table, the column and the row, never the bytes; the others are DEBUG lines.
TEST(RelationStore, BytesStoredInATextColumnReadAsTheirTextWithOneWarn) {
    const std::string bytes("Zon\xFF\0B", 6);  // X'5A6F6EFF0042'
    const std::string_view columns[] = {"name", "contact", "segment"};
    for (const auto column : columns) {
        SCOPED_TRACE(column);
        TempDatabase db(storage::PoolLimits{.max_connections = 1});
        db.exec("INSERT INTO relations (company_id, id, name) VALUES ('acme', 'R', 'x')");
        db.exec(fmt::format("UPDATE relations SET {} = X'5A6F6EFF0042'", column));
        testing::LogCapture log;
        const auto field = [&](const records::Relation& relation) {
            return column == "name" ? relation.name : column == "contact" ? *relation.contact : relation.segment;
        };
        auto one = db.pool().run_sync([](storage::Connection& conn) { return get_relation(conn, "acme", "R"); });
        ASSERT_TRUE(one.has_value()) << one.error().message;
        ASSERT_TRUE(one->has_value());
        EXPECT_EQ(field(**one), bytes);
        auto all = db.pool().run_sync([](storage::Connection& conn) { return list_relations(conn, "acme", {}); });
        ASSERT_TRUE(all.has_value()) << all.error().message;
        ASSERT_EQ(all->size(), 1u);
        EXPECT_EQ(field(all->front()), bytes);
        auto text = db.pool().run_sync([](storage::Connection& conn) { return list_relations_text(conn, "acme", {}); });
        ASSERT_TRUE(text.has_value()) << text.error().message;
        const std::string listed = std::move(*text).text();
        EXPECT_NE(listed.find(fmt::format("\"{}\":\"Zon\xEF\xBF\xBD\\u0000B\"", column)), std::string::npos) << listed;
        std::size_t handed = 0;
        auto each = db.pool().run_sync([&](storage::Connection& conn) {
            return for_each_relation(conn, "acme", {[](std::size_t) {}, [&](const records::Relation&) { ++handed; }});
        });
        ASSERT_TRUE(each.has_value()) << each.error().message;
        EXPECT_EQ(handed, 1u);

        const auto told = fmt::format("relations.{} of row R of company acme holds a BLOB", column);
        const auto warned = testing::lines_with(log.text(), " WARN ");
        ASSERT_EQ(warned.size(), 1u) << log.text();
        EXPECT_NE(warned.front().find(told), std::string::npos) << warned.front();
        EXPECT_EQ(testing::lines_with(log.text(), "Zon"), std::vector<std::string>{}) << "the log quotes the bytes";
        EXPECT_EQ(testing::lines_with(log.text(), "DEBUG quorvane_storage_sqlite: " + told).size(), 3u) << log.text();
    }
}

// Relations handed on as they are read: the count first, then the records
// list_relations gives, in its order; a name alone needs only its own row's
// id and name.
TEST(RelationStore, RowsAndNamesAsTheyAreRead) {
    TempDatabase db;
    db.exec("INSERT INTO relations (company_id, id, name, email, iban) VALUES "
            "('acme', '000003', 'Zon', 'z@x.nl', NULL), ('acme', '000001', 'Bakker', NULL, 'NL91ABNA0417164300'), "
            "('acme', '000002', 'Bakker', NULL, NULL), ('other', '000009', 'Elders', NULL, NULL)");
    auto listed = db.pool().run_sync([](storage::Connection& conn) { return list_relations(conn, "acme", {}); });
    ASSERT_TRUE(listed.has_value());
    std::optional<std::size_t> expected;
    std::vector<std::string> handed;
    auto each = db.pool().run_sync([&](storage::Connection& conn) {
        return for_each_relation(conn, "acme",
                                 {[&](std::size_t count) { expected = count; },
                                  [&](const records::Relation& relation) {
                                      EXPECT_TRUE(expected.has_value()) << "a relation came before the count";
                                      handed.push_back(records::to_json_text(records::to_json(relation)));
                                  }});
    });
    ASSERT_TRUE(each.has_value());
    EXPECT_EQ(expected, 3u);
    std::vector<std::string> queried;
    for (const auto& relation : *listed) queried.push_back(records::to_json_text(records::to_json(relation)));
    EXPECT_EQ(handed, queried);

    // Bytes in a column beside it, or in the name of another row, do not keep a
    // name from being read, and a name of bytes reads as their text.
    db.exec("UPDATE relations SET contact = X'00' WHERE id = '000003'");
    db.exec("UPDATE relations SET name = X'4261FF' WHERE id = '000002'");
    const auto name_of = [&](std::string_view company, std::string_view id) {
        return db.pool().run_sync([&](storage::Connection& conn) { return relation_name(conn, company, id); });
    };
    struct Case {
        std::string company, id;
        std::optional<std::string> name;
    };
    for (const auto& c : std::vector<Case>{{"acme", "000003", "Zon"},
                                           {"acme", "000001", "Bakker"},
                                           {"acme", "000009", std::nullopt},
                                           {"other", "000009", "Elders"},
                                           {"acme", "000002", "Ba\xFF"},
                                           {"acme", "", std::nullopt}}) {
        const auto read = name_of(c.company, c.id);
        ASSERT_TRUE(read.has_value()) << c.id << ": " << read.error().message;
        EXPECT_EQ(*read, c.name) << c.company << " " << c.id;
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
        auto found =
            db.pool().run_sync([&](storage::Connection& conn) { return list_relations(conn, "acme", search); });
        ASSERT_TRUE(found.has_value());
        nlohmann::json items = nlohmann::json::array();
        for (const auto& relation : *found) items.push_back(records::to_json(relation));
        auto text =
            db.pool().run_sync([&](storage::Connection& conn) { return list_relations_text(conn, "acme", search); });
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(std::move(*text).text(), records::to_json_text(nlohmann::json{{"items", std::move(items)}}));
    }
}

// A number drawn for a create on its own stays drawn when the insert fails (a
// gap); inside a caller's transaction that fails, it goes back with the row.
TEST(RelationCreate, ADrawnNumberStaysOnItsOwnAndGoesBackWithACallersRollback) {
    TempDatabase db;
    const auto named = [](std::string name) {
        auto relation = records::new_relation("acme");
        relation.name = std::move(name);
        return relation;
    };
    const auto counter = [&] { return db.scalar("SELECT current FROM sequences WHERE name = 'relation'"); };
    db.exec("INSERT INTO relations (company_id, id, name) VALUES ('acme', '000001', 'Hand')");

    auto clash = testing::run_async(storage::transaction(db.pool(), create_relation, named("A")));
    ASSERT_FALSE(clash.has_value());
    EXPECT_EQ(clash.error().kind, http::ApiError::Kind::storage);
    EXPECT_EQ(counter(), "1");

    auto undone = testing::run_async(db.pool().transaction([&](storage::Connection& conn) -> http::ApiResult<void> {
        QV_TRY(const auto id, create_relation(conn, named("B")));
        EXPECT_EQ(id, "000002");
        return std::unexpected(http::validation_error("error.refused_after_the_create"));
    }));
    ASSERT_FALSE(undone.has_value());
    EXPECT_EQ(counter(), "1");
    EXPECT_EQ(db.scalar("SELECT count(*) FROM relations WHERE name = 'B'"), "0");

    auto made = testing::run_async(storage::transaction(db.pool(), create_relation, named("C")));
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(*made, "000002");
}

}  // namespace
}  // namespace quorvane::relations
