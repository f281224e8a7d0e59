#include "dunning/letter_pdf.hpp"

#include <string_view>

#include "dunning/letter_pdf_rules.hpp"

namespace quorvane::dunning {

using documents::Band;
using documents::column_gap;
using documents::left_margin;
using documents::PdfAppearance;
using documents::PdfPageBuilder;
using documents::right_margin;

namespace {

// The amount table's columns in mm. The labels ("Openstaand bedrag", "Frais de
// recouvrement") are far wider than the 17 mm the invoice's totals leave before
// their amounts at 172, so they start at 115 and never run into an amount.
constexpr documents::TotalsColumns table_columns{115, 172};
constexpr float date_y = 250;
constexpr float body_size = 9.5F;

std::string labeled(std::string_view label, std::string_view value) {
    std::string out(label);
    out += ": ";
    out += value;
    return out;
}

void draw_addressee(PdfPageBuilder& page, const LetterPdfInput& input, Band beside) {
    documents::write_header_text(page, input.recipient_name, 11, true, beside);
    page.advance(5);
    for (const auto& line : input.recipient_lines) {
        documents::write_header_text(page, line, 9, false, beside);
        page.advance(4.5F);
    }
    page.advance(10);
}

// The subject at (20, cursor), 11 pt accent text, fitted to the right margin.
void draw_subject(PdfPageBuilder& page, std::string_view subject) {
    const documents::FittedText fitted =
        page.fit(subject, 11, true, right_margin - left_margin, documents::smallest_text_size);
    page.write_accent_text(fitted.text, fitted.size, left_margin);
}

void draw_body(PdfPageBuilder& page, const std::string& body) {
    for (const auto& wrapped : wrap_letter_body(body)) {
        if (wrapped.empty()) {
            page.break_if_no_room(6);
            page.advance(3.5F);
            continue;
        }
        // A line wider than the page (a long word) is broken again by width.
        for (const auto& line : page.wrap_text(wrapped, body_size, false, documents::page_text_end - left_margin)) {
            page.break_if_no_room(6);
            page.write_text(line, body_size, left_margin, page.y(), false);
            page.advance(5);
        }
    }
}

// A row of the table: the label at 115 mm, or further left to keep clear of the
// amount at 172; gives the label's x.
float draw_amount_row(PdfPageBuilder& page, std::string_view label, const Decimal& amount) {
    const float x = documents::draw_total_row(page, table_columns, label, amount, 9, false);
    page.advance(5);
    return x;
}

// Between two rules: the invoice with its outstanding amount, then costs and
// interest when above zero; below them the total.
void draw_amount_table(PdfPageBuilder& page, const LetterPdfInput& input, const LetterLabels& labels) {
    page.advance(6);
    page.break_if_no_room(30);
    page.draw_rule();
    page.advance(6);

    const std::string invoice = std::string(labels.invoice) + " " + input.invoice_number + " (" +
                                std::string(labels.due) + " " + input.due_date + ")";
    const float row_y = page.y();
    const float outstanding_x = draw_amount_row(page, labels.outstanding, input.outstanding);
    page.write_text(page.fit_text(invoice, 9, false, outstanding_x - column_gap - left_margin), 9, left_margin, row_y,
                    false);
    if (input.costs > Decimal::zero()) draw_amount_row(page, labels.costs, input.costs);
    if (input.interest > Decimal::zero()) draw_amount_row(page, labels.interest, input.interest);

    page.advance(1);
    page.draw_rule();
    page.advance(6);
    documents::draw_total_row(page, table_columns, labels.total, input.total, 11, true);
    page.advance(10);
}

}  // namespace

std::expected<std::string, std::string> render_dunning_letter_pdf(const LetterPdfInput& input,
                                                                  const PdfAppearance& appearance) {
    const LetterLabels& labels = letter_labels(input.lang);
    PdfPageBuilder page(documents::currency_prefix(input.currency), appearance);
    if (appearance.logo) page.place_logo(appearance.logo->data);

    const Band beside = page.text_band(date_y, documents::data_size, false);
    documents::draw_letterhead(page, input.company_name, input.company_lines, beside);
    if (page.y() > date_y) page.set_y(date_y);
    documents::draw_data_row(page, labels.date, input.date, date_y);

    draw_addressee(page, input, beside);
    draw_subject(page, labeled(labels.subject, input.subject));
    page.advance(8);
    draw_body(page, input.body);
    draw_amount_table(page, input, labels);

    documents::draw_footer(page, appearance.footer);
    return std::move(page).finish();
}

}  // namespace quorvane::dunning
