#include "documents/invoice_pdf.hpp"

#include <algorithm>

#include "common/white_space.hpp"

namespace quorvane::documents {

using records::DocKind;

void draw_letterhead(PdfPageBuilder& page, const std::string& name, const std::vector<std::string>& lines) {
    page.write_text(page.fit_text(name, 14, true, header_left_end - 20), 14, 20, page.y(), true);
    page.advance(6);
    for (const auto& line : lines) {
        page.write_text(page.fit_text(line, 8.5F, false, header_left_end - 20), 8.5F, 20, page.y(), false);
        page.advance(4.2F);
    }
}

void draw_footer(PdfPageBuilder& page, const std::optional<std::string>& footer) {
    if (!footer) return;
    const std::string_view trimmed = trim_white_space(*footer);
    if (trimmed.empty()) return;
    page.write_text(page.fit_text(trimmed, 8, false, right_margin - 20), 8, 20, 15, false);
}

float label_x_before(PdfPageBuilder& page, std::string_view label, float size, bool bold, float x, float amount_x) {
    return std::min(x, amount_x - column_gap - page.text_width(label, size, bold));
}

void write_amount(PdfPageBuilder& page, const Decimal& amount, float size, float x, float end, bool accent) {
    const std::string text = page.money_text(amount);
    const float fitted = page.fit_size(text, size, accent, end - x, 1);
    if (accent)
        page.write_accent_text(text, fitted, x);
    else
        page.write_text(text, fitted, x, page.y(), false);
}

namespace {

// Columns of the table, in mm from the left edge.
constexpr float description_x = 20;
constexpr float quantity_x = 110;
constexpr float price_x = 130;
constexpr float vat_x = 155;
constexpr float amount_x = 172;
// The document's title and dates.
constexpr float data_x = 130;
constexpr float title_size = 20;
constexpr float smallest_title_size = 12;
// Below this baseline a text at the left no longer shares a band with the
// document's rows (the lowest at 227 mm), so it may run to the right margin.
constexpr float below_data_rows = 222;

std::string row(std::string_view label, std::string_view value) {
    std::string out(label);
    out += ": ";
    out += value;
    return out;
}

// A text of a column at (x, cursor), cut to end column_gap before `next_x`.
void write_cell(PdfPageBuilder& page, std::string_view text, float x, float next_x, bool bold = false) {
    page.write_text(page.fit_text(text, 9, bold, next_x - column_gap - x), 9, x, page.y(), bold);
}

void write_accent_cell(PdfPageBuilder& page, std::string_view text, float x, float next_x) {
    page.write_accent_text(page.fit_text(text, 9, true, next_x - column_gap - x), 9, x);
}

// A text of the recipient block at (20, cursor), cut where it would meet the
// document's rows or the right margin.
void write_recipient_text(PdfPageBuilder& page, std::string_view text, float size, bool bold) {
    const float end = page.y() < below_data_rows ? right_margin : header_left_end;
    page.write_text(page.fit_text(text, size, bold, end - 20), size, 20, page.y(), bold);
}

// The title at (130, 250), smaller (down to 12 pt) when it would pass the right
// margin, and cut when even that is too wide.
void draw_title(PdfPageBuilder& page, std::string_view title) {
    const float room = right_margin - data_x;
    const float size = page.fit_size(title, title_size, true, room, smallest_title_size);
    page.write_colored_text(page.fit_text(title, size, true, room), size, data_x, 250, true);
}

void draw_data_row(PdfPageBuilder& page, std::string_view label, std::string_view value, float y) {
    page.write_text(page.fit_text(row(label, value), 9, false, right_margin - data_x), 9, data_x, y, false);
}

void draw_recipient(PdfPageBuilder& page, const InvoicePdfInput& input, const DocumentLabels& labels) {
    write_recipient_text(page, std::string(labels.recipient) + ":", 9, false);
    page.advance(5);
    write_recipient_text(page, input.recipient_name, 11, true);
    page.advance(5);
    for (const auto& line : input.recipient_lines) {
        write_recipient_text(page, line, 9, false);
        page.advance(4.5F);
    }
    page.advance(6);
}

void draw_table_header(PdfPageBuilder& page, const DocumentLabels& labels) {
    write_accent_cell(page, labels.description, description_x, quantity_x);
    write_accent_cell(page, labels.quantity, quantity_x, price_x);
    write_accent_cell(page, labels.price, price_x, vat_x);
    write_accent_cell(page, labels.vat, vat_x, amount_x);
    write_accent_cell(page, labels.amount, amount_x, page_text_end + column_gap);
    page.advance(2);
    page.draw_rule();
    page.advance(5);
}

void draw_line(PdfPageBuilder& page, const PdfLine& line) {
    page.break_if_no_room(6);
    if (line.is_text) {
        write_cell(page, truncate_with_ellipsis(line.description, 96), description_x, right_margin + column_gap, true);
    } else {
        std::string description = line.description;
        if (line.unit && !line.unit->empty()) description += " (" + *line.unit + ")";
        write_cell(page, truncate_with_ellipsis(description, 52), description_x, quantity_x);
        write_cell(page, line.quantity, quantity_x, price_x);
        write_amount(page, line.unit_price, 9, price_x, vat_x - column_gap, false);
        write_cell(page, line.vat_label, vat_x, amount_x);
        write_amount(page, line.amount, 9, amount_x, page_text_end, false);
    }
    page.advance(5);
}

void draw_total_row(PdfPageBuilder& page, std::string_view label, const Decimal& amount, float size, bool accent) {
    const float x = label_x_before(page, label, size, accent, vat_x, amount_x);
    if (accent)
        page.write_accent_text(label, size, x);
    else
        page.write_text(label, size, x, page.y(), false);
    write_amount(page, amount, size, amount_x, page_text_end, accent);
}

}  // namespace

std::expected<std::string, std::string> render_invoice_pdf(const InvoicePdfInput& input,
                                                           const PdfAppearance& appearance) {
    const DocumentLabels& labels = document_labels(input.lang);
    PdfPageBuilder page(currency_prefix(input.currency), appearance);
    if (appearance.logo) page.place_logo(appearance.logo->data);

    draw_letterhead(page, input.company_name, input.company_lines);

    draw_title(page, document_title(input.kind, input.lang));
    draw_data_row(page, labels.number, input.number, 242);
    draw_data_row(page, labels.issue_date, input.issue_date, 237);
    if (input.due_date) draw_data_row(page, labels.due_date, *input.due_date, 232);
    if (input.reference) draw_data_row(page, labels.reference, *input.reference, 227);

    if (page.y() > 220) page.set_y(220);
    draw_recipient(page, input, labels);

    draw_table_header(page, labels);
    for (const auto& line : input.lines) draw_line(page, line);

    page.advance(1);
    page.draw_rule();
    page.advance(6);

    draw_total_row(page, labels.subtotal, input.net, 9, false);
    page.advance(5);
    draw_total_row(page, labels.vat, input.vat, 9, false);
    page.advance(5);
    draw_total_row(page, labels.total, input.gross, 10, true);
    page.advance(10);

    // Quotes and credit notes ask for no payment.
    const bool asks_payment = input.kind == DocKind::invoice || input.kind == DocKind::order;
    if (input.due_date && asks_payment) {
        page.break_if_no_room(6);
        write_cell(page, std::string(labels.pay_before) + " " + *input.due_date + ".", description_x,
                   right_margin + column_gap);
        page.advance(5);
    }

    draw_footer(page, appearance.footer);
    return std::move(page).finish();
}

}  // namespace quorvane::documents
