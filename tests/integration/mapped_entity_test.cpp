// mapped_entity_in: the one place where a push or an import looks an outside
// reference up and, the first time it is met, makes and maps its record.
#include "integration/mapped_entity.hpp"

#include <gtest/gtest.h>

#include "references/service.hpp"
#include "support/temp_database.hpp"

namespace quorvane::integration {
namespace {

using references::entity_types::document;
using references::entity_types::relation;
using storage::Connection;
using testing::TempDatabase;

class MappedEntityTest : public ::testing::Test {
protected:
    // mapped_entity_in outside a transaction, so that whatever it writes stays,
    // with a maker that answers `made` (refuses when it is empty) and is counted.
    http::ApiResult<Mapped> claim(std::string_view type, const std::string& ref, std::string made) {
        const EntityMaker make = [&](Connection&) -> http::ApiResult<std::string> {
            ++made_count;
            if (made.empty()) return std::unexpected(http::validation_error("error.test.refused"));
            return made;
        };
        return db.pool().run_sync([&](Connection& conn) { return mapped_entity_in(conn, "acme", type, ref, make); });
    }
    std::string mappings() { return db.scalar("SELECT count(*) FROM external_refs"); }

    TempDatabase db;
    int made_count = 0;
};

TEST_F(MappedEntityTest, ANewReferenceIsMadeAndMappedOnceThenAnsweredAsMapped) {
    const auto first = claim(relation, "shop-17", "000001");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->id, "000001");
    EXPECT_TRUE(first->created);

    const auto again = claim(relation, "shop-17", "000002");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->id, "000001");
    EXPECT_FALSE(again->created);
    EXPECT_EQ(made_count, 1);

    // The same outside id under another entity type is another reference.
    const auto other = claim(document, "shop-17", "inv-1");
    ASSERT_TRUE(other.has_value());
    EXPECT_TRUE(other->created);
    EXPECT_EQ(made_count, 2);
    EXPECT_EQ(mappings(), "2");
}

TEST_F(MappedEntityTest, ARefusedMakerMapsNothingAndTheNextCallMakesAgain) {
    const auto refused = claim(relation, "shop-17", "");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(http::error_key(refused.error()), "error.test.refused");
    EXPECT_EQ(mappings(), "0");

    const auto later = claim(relation, "shop-17", "000003");
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(later->id, "000003");
    EXPECT_TRUE(later->created);
    EXPECT_EQ(made_count, 2);
}

}  // namespace
}  // namespace quorvane::integration
