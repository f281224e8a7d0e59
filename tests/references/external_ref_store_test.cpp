/*
 * Checks how outside ids are mapped to the program's own ids, against a temporary database that
 * each test gets anew. The fixture's insert() and find() wrap the storage operations: one runs in
 * a transaction, the other as a read, and both wait for the result, so the tests read as plain
 * sequential code. A mapping is found by company, entity type and outside id together.
 */
#include <gtest/gtest.h>

#include "references/service.hpp"
#include "storage/operations.hpp"
#include "support/temp_database.hpp"

namespace quorvane::references {
namespace {

using testing::run_async;
using testing::TempDatabase;

// A fixed time, so the stored created_at can be compared exactly.
constexpr std::string_view now = "2025-01-02T03:04:05.123+00:00";

class ExternalRefsTest : public ::testing::Test {
protected:
    storage::Result<void> insert(std::string company, std::string_view type, std::string ref, std::string entity) {
        return run_async(storage::transaction(db.pool(), insert_external_ref, std::move(company), std::string(type),
                                              std::move(ref), std::move(entity), std::string(now)));
    }
    std::optional<std::string> find(std::string company, std::string_view type, std::string ref) {
        auto found = run_async(
            storage::read(db.pool(), find_external_ref, std::move(company), std::string(type), std::move(ref)));
        // The message is evaluated only when the check fails, so error() is not called on a good
        // result. A failed read is recorded here and then returned as "not found".
        EXPECT_TRUE(found.has_value()) << found.error().message;
        return found.value_or(std::nullopt);
    }

    TempDatabase db;
};

TEST_F(ExternalRefsTest, FindsOnlyUnderTheSameCompanyAndEntityType) {
    ASSERT_TRUE(insert("acme", entity_types::relation, "shop-17", "000001").has_value());
    EXPECT_EQ(find("acme", entity_types::relation, "shop-17"), "000001");
    EXPECT_EQ(find("acme", entity_types::document, "shop-17"), std::nullopt);
    EXPECT_EQ(find("beta", entity_types::relation, "shop-17"), std::nullopt);
    // Outside ids are compared with their case.
    EXPECT_EQ(find("acme", entity_types::relation, "SHOP-17"), std::nullopt);
    EXPECT_EQ(db.scalar("SELECT created_at FROM external_refs"), now);
}

TEST_F(ExternalRefsTest, FirstMappingWins) {
    ASSERT_TRUE(insert("acme", entity_types::document, "order-9", "inv-first").has_value());
    // The second insert succeeds as well but leaves the first mapping in place, so repeating an
    // insert is no error.
    ASSERT_TRUE(insert("acme", entity_types::document, "order-9", "inv-second").has_value());
    EXPECT_EQ(find("acme", entity_types::document, "order-9"), "inv-first");

    // The same outside id may map differently under another entity type.
    ASSERT_TRUE(insert("acme", entity_types::relation, "order-9", "000004").has_value());
    EXPECT_EQ(find("acme", entity_types::relation, "order-9"), "000004");
    EXPECT_EQ(db.scalar("SELECT count(*) FROM external_refs"), "2");
}

}  // namespace
}  // namespace quorvane::references
