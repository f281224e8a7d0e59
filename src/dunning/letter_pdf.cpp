#include "dunning/letter_pdf.hpp"

#include "dunning/letter_pdf_rules.hpp"

namespace quorvane::dunning {

using documents::PdfAppearance;
using documents::PdfPageBuilder;

namespace {

// The amount table's columns in mm. The labels ("Openstaand bedrag", "Frais de
// recouvrement") are far wider than the 17 mm the invoice's totals leave before
// their amounts at 172, so they start at 115 and never run into an amount.
constexpr float label_x = 115;
constexpr float amount_x = 172;

std::string labeled(std::string_view label, std::string_view value) {
    std::string out(label);
    out += ": ";
    out += value;
    return out;
}

void draw_addressee(PdfPageBuilder& page, const LetterPdfInput& input) {
    page.write_text(input.recipient_name, 11, 20, page.y(), true);
    page.advance(5);
    for (const auto& line : input.recipient_lines) {
        page.write_text(line, 9, 20, page.y(), false);
        page.advance(4.5F);
    }
    page.advance(10);
}

void draw_body(PdfPageBuilder& page, const std::string& body) {
    for (const auto& line : wrap_letter_body(body)) {
        page.break_if_no_room(6);
        if (line.empty()) {
            page.advance(3.5F);
            continue;
        }
        page.write_text(line, 9.5F, 20, page.y(), false);
        page.advance(5);
    }
}

void draw_amount_row(PdfPageBuilder& page, std::string_view label, const Decimal& amount) {
    page.write_text(label, 9, label_x, page.y(), false);
    page.write_text(page.money_text(amount), 9, amount_x, page.y(), false);
    page.advance(5);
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
    page.write_text(invoice, 9, 20, page.y(), false);
    draw_amount_row(page, labels.outstanding, input.outstanding);
    if (input.costs > Decimal::zero()) draw_amount_row(page, labels.costs, input.costs);
    if (input.interest > Decimal::zero()) draw_amount_row(page, labels.interest, input.interest);

    page.advance(1);
    page.draw_rule();
    page.advance(6);
    page.write_accent_text(labels.total, 11, label_x);
    page.write_accent_text(page.money_text(input.total), 11, amount_x);
    page.advance(10);
}

}  // namespace

std::string render_dunning_letter_pdf(const LetterPdfInput& input, const PdfAppearance& appearance) {
    const LetterLabels& labels = letter_labels(input.lang);
    PdfPageBuilder page(documents::currency_prefix(input.currency), appearance);
    if (appearance.logo) page.place_logo(appearance.logo->data);

    documents::draw_letterhead(page, input.company_name, input.company_lines);
    if (page.y() > 250) page.set_y(250);
    page.write_text(labeled(labels.date, input.date), 9, 130, 250, false);

    draw_addressee(page, input);
    page.write_accent_text(labeled(labels.subject, input.subject), 11, 20);
    page.advance(8);
    draw_body(page, input.body);
    draw_amount_table(page, input, labels);

    documents::draw_footer(page, appearance.footer);
    return std::move(page).finish();
}

}  // namespace quorvane::dunning
