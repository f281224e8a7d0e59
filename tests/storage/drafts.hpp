#pragma once
// Invoices for the storage tests that drive a running server: drafts written
// straight into its file, and documents made through the API as a client makes
// them.
#include <fmt/format.h>

#include <string>

#include "support/test_server.hpp"

namespace quorvane::testing {

// Company `company` and its customer "R1", written straight into the file.
inline void seed_customer(TestServer& server, const std::string& company) {
    server.exec("INSERT OR IGNORE INTO companies (id, name) VALUES (?1, ?1)", {company});
    server.exec("INSERT OR IGNORE INTO relations (company_id, id, name) VALUES (?1, 'R1', 'Klant')", {company});
}

// `count` drafts of one line each for customer "R1" of `company`, ids "D0000001"
// and on, written straight into the file (two statements, so seeding takes no
// time of the test).
inline void seed_drafts(TestServer& server, const std::string& company, int count) {
    seed_customer(server, company);
    const auto drafts =
        fmt::format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) ", count);
    server.exec(drafts +
                    "INSERT INTO invoices (company_id, id, number, relation_id, issue_date, due_date, currency, "
                    "reference, notes, status, prices_include_vat, kind, source_id) "
                    "SELECT ?1, printf('D%07d', i), NULL, 'R1', '2025-03-14', '2025-04-13', 'EUR', NULL, NULL, "
                    "'draft', 0, 'invoice', NULL FROM n",
                {company});
    server.exec(drafts +
                    "INSERT INTO invoice_lines (company_id, invoice_id, line_nr, description, quantity, unit, "
                    "unit_price, vat, discount_pct, catalog_item_id, line_type) "
                    "SELECT ?1, printf('D%07d', i), 1, 'Werk', '1', NULL, '100.00', 'standard', NULL, NULL, 'item' "
                    "FROM n",
                {company});
}

// A draft of three lines for customer "R1" of `company`, created through the API
// (one write): its id, or "" when the create was not answered 200.
inline std::string create_draft(TestServer& server, const std::string& company) {
    auto created = server.post_json(
        "/api/v1/invoices?company_id=" + company,
        R"({"relation_id":"R1","issue_date":"2025-03-14","due_date":"2025-04-13","currency":"EUR","lines":[)"
        R"({"line_nr":1,"description":"Advieswerk","quantity":"8","unit":"uur","unit_price":"95.00","vat":"standard"},)"
        R"({"line_nr":2,"description":"Reiskosten","quantity":"120","unit":"km","unit_price":"0.23","vat":"zero"},)"
        R"({"line_nr":3,"description":"Handboek","quantity":"2","unit_price":"34.50","vat":"reduced"}]})");
    return created.status == 200 ? created.json().at("id").get<std::string>() : "";
}

// Such a draft created and then finalized through the API: "" when both were
// answered 200, else what went wrong.
inline std::string make_invoice(TestServer& server, const std::string& company) {
    auto id = create_draft(server, company);
    if (id.empty()) return "the draft was not created";
    auto finalized = server.post_json("/api/v1/invoices/" + id + "/finalize?company_id=" + company, "");
    if (finalized.status != 200) return fmt::format("finalize {}: {} {}", id, finalized.status, finalized.body);
    return "";
}

}  // namespace quorvane::testing
