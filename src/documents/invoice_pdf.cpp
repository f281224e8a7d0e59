#include "documents/invoice_pdf.hpp"

#include "common/white_space.hpp"

namespace quorvane::documents {

using records::DocKind;

void draw_letterhead(PdfPageBuilder& page, const std::string& name, const std::vector<std::string>& lines) {
    page.write_text(name, 14, 20, page.y(), true);
    page.advance(6);
    for (const auto& line : lines) {
        page.write_text(line, 8.5F, 20, page.y(), false);
        page.advance(4.2F);
    }
}

void draw_footer(PdfPageBuilder& page, const std::optional<std::string>& footer) {
    if (!footer) return;
    const std::string_view trimmed = trim_white_space(*footer);
    if (trimmed.empty()) return;
    page.write_text(trimmed, 8, 20, 15, false);
}

namespace {

std::string row(std::string_view label, std::string_view value) {
    std::string out(label);
    out += ": ";
    out += value;
    return out;
}

}  // namespace

std::string render_invoice_pdf(const InvoicePdfInput& input, const PdfAppearance& appearance) {
    const DocumentLabels& labels = document_labels(input.lang);
    PdfPageBuilder page(currency_prefix(input.currency), appearance);
    if (appearance.logo) page.place_logo(appearance.logo->data);

    draw_letterhead(page, input.company_name, input.company_lines);

    page.write_colored_text(document_title(input.kind, input.lang), 20, 130, 250, true);

    page.write_text(row(labels.number, input.number), 9, 130, 242, false);
    page.write_text(row(labels.issue_date, input.issue_date), 9, 130, 237, false);
    if (input.due_date) page.write_text(row(labels.due_date, *input.due_date), 9, 130, 232, false);
    if (input.reference) page.write_text(row(labels.reference, *input.reference), 9, 130, 227, false);

    if (page.y() > 220) page.set_y(220);

    page.write_text(std::string(labels.recipient) + ":", 9, 20, page.y(), false);
    page.advance(5);
    page.write_text(input.recipient_name, 11, 20, page.y(), true);
    page.advance(5);
    for (const auto& line : input.recipient_lines) {
        page.write_text(line, 9, 20, page.y(), false);
        page.advance(4.5F);
    }
    page.advance(6);

    page.write_accent_text(labels.description, 9, 20);
    page.write_accent_text(labels.quantity, 9, 110);
    page.write_accent_text(labels.price, 9, 130);
    page.write_accent_text(labels.vat, 9, 155);
    page.write_accent_text(labels.amount, 9, 172);
    page.advance(2);
    page.draw_rule();
    page.advance(5);

    for (const auto& line : input.lines) {
        page.break_if_no_room(6);
        if (line.is_text) {
            page.write_text(truncate_with_ellipsis(line.description, 96), 9, 20, page.y(), true);
        } else {
            std::string description = line.description;
            if (line.unit && !line.unit->empty()) description += " (" + *line.unit + ")";
            page.write_text(truncate_with_ellipsis(description, 52), 9, 20, page.y(), false);
            page.write_text(line.quantity, 9, 110, page.y(), false);
            page.write_text(page.money_text(line.unit_price), 9, 130, page.y(), false);
            page.write_text(line.vat_label, 9, 155, page.y(), false);
            page.write_text(page.money_text(line.amount), 9, 172, page.y(), false);
        }
        page.advance(5);
    }

    page.advance(1);
    page.draw_rule();
    page.advance(6);

    page.write_text(labels.subtotal, 9, 155, page.y(), false);
    page.write_text(page.money_text(input.net), 9, 172, page.y(), false);
    page.advance(5);
    page.write_text(labels.vat, 9, 155, page.y(), false);
    page.write_text(page.money_text(input.vat), 9, 172, page.y(), false);
    page.advance(5);
    page.write_accent_text(labels.total, 10, 155);
    page.write_accent_text(page.money_text(input.gross), 10, 172);
    page.advance(10);

    // Quotes and credit notes ask for no payment.
    const bool asks_payment = input.kind == DocKind::invoice || input.kind == DocKind::order;
    if (input.due_date && asks_payment) {
        page.break_if_no_room(6);
        page.write_text(std::string(labels.pay_before) + " " + *input.due_date + ".", 9, 20, page.y(), false);
        page.advance(5);
    }

    draw_footer(page, appearance.footer);
    return std::move(page).finish();
}

}  // namespace quorvane::documents
