// The checks before a template is saved, its ids and the invoice it gives.
#include "recurring/template_rules.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvane::recurring {
namespace {

// The smallest template that passes the checks: one default line is enough, there is no end date,
// and the empty id makes it a new template. The cases below each break one part of it.
records::RecurringTemplate valid_template() {
    records::RecurringTemplate tpl;
    tpl.relation_id = "R1";
    tpl.title = "Hosting";
    tpl.start_date = *parse_date("2025-01-31");
    tpl.next_run = tpl.start_date;
    tpl.lines.push_back(records::InvoiceLine{});
    return tpl;
}

TEST(TemplateRules, ChecksInOrderAndStopsAtTheFirstFault) {
    struct Case {
        const char* what;
        void (*change)(records::RecurringTemplate&);
        std::optional<std::string_view> fault;
    };
    // The first faulty case has a blank relation and an empty title, and only the relation is
    // reported because it is checked first. The wide space U+3000 counts as blank too. An end date
    // may equal the start date, 2025-01-31, but not lie a day before it.
    const std::vector<Case> cases = {
        {"valid", [](records::RecurringTemplate&) {}, std::nullopt},
        {"blank relation and title",
         [](records::RecurringTemplate& t) {
             t.relation_id = " \t";
             t.title = "";
         },
         "error.invoice.no_relation"},
        {"blank title", [](records::RecurringTemplate& t) { t.title = "\u3000"; }, "error.recurring.title_required"},
        {"no lines", [](records::RecurringTemplate& t) { t.lines.clear(); }, "error.invoice.no_lines"},
        {"end before start", [](records::RecurringTemplate& t) { t.end_date = *parse_date("2025-01-30"); },
         "error.recurring.end_before_start"},
        {"end on start", [](records::RecurringTemplate& t) { t.end_date = t.start_date; }, std::nullopt},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh template, so the change of one does not carry over to the
        // next.
        auto tpl = valid_template();
        c.change(tpl);
        EXPECT_EQ(template_fault(tpl), c.fault) << c.what;
    }
}

TEST(TemplateRules, IdsHaveAtLeastFourDigitsAndABlankIdIsANewTemplate) {
    EXPECT_EQ(template_id_text(1), "0001");
    EXPECT_EQ(template_id_text(42), "0042");
    EXPECT_EQ(template_id_text(12345), "12345");
    auto tpl = valid_template();
    EXPECT_TRUE(is_new_template(tpl));
    tpl.id = "  ";
    EXPECT_TRUE(is_new_template(tpl));
    // Blanks around a 7 do not make the id blank, so this is an existing id and not a new
    // template.
    tpl.id = " 7 ";
    EXPECT_FALSE(is_new_template(tpl));
}

TEST(TemplateRules, TheInvoiceCopiesTheTemplateButNotItsTitle) {
    auto tpl = valid_template();
    tpl.company_id = "c1";
    tpl.currency = "USD";
    tpl.reference = "ref";
    tpl.prices_include_vat = true;
    // Both dates come from the caller. The template's own start date and next run, 2025-01-31, do
    // not reach the invoice.
    const auto invoice = invoice_from_template(tpl, *parse_date("2025-01-20"), *parse_date("2025-02-03"));
    EXPECT_EQ(invoice.company_id, "c1");
    EXPECT_EQ(invoice.kind, records::DocKind::invoice);
    EXPECT_EQ(invoice.relation_id, "R1");
    EXPECT_EQ(format_date(invoice.issue_date), "2025-01-20");
    EXPECT_EQ(format_date(*invoice.due_date), "2025-02-03");
    EXPECT_EQ(invoice.currency, "USD");
    EXPECT_EQ(invoice.reference, "ref");
    EXPECT_EQ(invoice.notes, std::nullopt);
    EXPECT_TRUE(invoice.prices_include_vat);
    EXPECT_EQ(invoice.lines, tpl.lines);
    // The result is a draft without a number; giving it one is not part of this step.
    EXPECT_EQ(invoice.number, std::nullopt);
    EXPECT_EQ(invoice.status, records::InvoiceStatus::draft);
}

}  // namespace
}  // namespace quorvane::recurring
