/*
 * Checks against a temporary database that looking up a document number yields an id only when
 * company and text match exactly, and that a miss is an empty optional, not an error.
 */
#include <gtest/gtest.h>

#include "invoicing/document_reads.hpp"
#include "storage/operations.hpp"
#include "support/temp_database.hpp"

namespace quorvane::invoicing {
namespace {

using testing::run_async;
using testing::TempDatabase;

TEST(FindInvoiceIdByNumber, MatchesTheExactNumberWithinTheCompany) {
    TempDatabase db;
    // The draft's NULL number is there for the empty-string case below: a lookup that treated NULL
    // as "" would return 'draft'.
    db.exec(
        "INSERT INTO relations (company_id, id, name) VALUES ('acme', 'r1', 'Klant'), ('beta', 'r1', 'Klant');"
        "INSERT INTO invoices (company_id, id, number, relation_id, issue_date, kind) VALUES "
        "('acme', 'inv-a', '2025-0001', 'r1', '2025-01-01', 'invoice'),"
        "('acme', 'quo-a', 'OFF-2025-0001', 'r1', '2025-01-01', 'quote'),"
        "('acme', 'draft', NULL, 'r1', '2025-01-01', 'invoice'),"
        "('beta', 'inv-b', '2025-0009', 'r1', '2025-01-01', 'invoice')");

    struct Case {
        std::string company, number;
        std::optional<std::string> id;
    };
    // The lower-case and space-padded numbers each differ from a stored one in a single respect,
    // so case folding or trimming in the lookup would fail here.
    const Case cases[] = {
        {"acme", "2025-0001", "inv-a"},          {"acme", "OFF-2025-0001", "quo-a"},
        {"acme", "off-2025-0001", std::nullopt}, {"acme", " 2025-0001", std::nullopt},
        {"acme", "2025-0001 ", std::nullopt},    {"acme", "", std::nullopt},
        {"acme", "2025-0009", std::nullopt},  // another company's number
        {"beta", "2025-0009", "inv-b"},
    };
    for (const auto& c : cases) {
        auto found = run_async(storage::read(db.pool(), invoice_id_by_number, c.company, c.number));
        // Two layers: the outer result says whether the read worked, the inner optional whether a
        // row matched. A failed read ends the test, since *found needs a value.
        ASSERT_TRUE(found.has_value()) << found.error().message;
        EXPECT_EQ(*found, c.id) << c.company << "/'" << c.number << "'";
    }
}

}  // namespace
}  // namespace quorvane::invoicing
