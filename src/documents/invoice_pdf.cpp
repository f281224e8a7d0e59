/*
 * Draws an invoice, order, quote or credit note onto PDF pages from input whose texts and amounts
 * are already composed. The drawing functions share one PdfPageBuilder and its cursor, which moves
 * down the page as y decreases; the title, the data rows and the footer stand at fixed heights
 * instead. Text that is too wide is shrunk, cut or both, so it stays within its column. The order
 * of the calls matters, since later blocks look at the logo, the cursor and what has been drawn.
 */
#include "documents/invoice_pdf.hpp"

#include <algorithm>

#include "common/white_space.hpp"

namespace quorvane::documents {

using records::DocKind;

// The right end is worked out for each line from the height band it takes at the cursor, so one
// line can be held shorter than the next. The text is written at the cursor, and moving on is left
// to the caller.
void write_header_text(PdfPageBuilder& page, std::string_view text, float size, bool bold, Band beside) {
    const float end = header_text_end(page.text_band(page.y(), size, bold), beside, page.logo_band());
    const FittedText fitted = page.fit(text, size, bold, end - left_margin, smallest_text_size);
    page.write_text(fitted.text, fitted.size, left_margin, page.y(), bold);
}

// Leaves the cursor below the block: 6 for the name and 4.2 for each line, so five lines take 27
// in all. The recipient block starts from there when the letterhead is long.
void draw_letterhead(PdfPageBuilder& page, const std::string& name, const std::vector<std::string>& lines,
                     Band beside) {
    write_header_text(page, name, 14, true, beside);
    page.advance(6);
    for (const auto& line : lines) {
        write_header_text(page, line, 8.5F, false, beside);
        page.advance(4.2F);
    }
}

namespace {

constexpr float footer_y = 15;
constexpr float footer_size = 8;
// With three lines the footer stands at 22, 18.5 and 15.
constexpr float footer_line_step = 3.5F;
constexpr std::size_t footer_max_lines = 3;

}  // namespace

void draw_footer(PdfPageBuilder& page, const std::optional<std::string>& footer) {
    if (!footer) return;
    const std::string_view trimmed = trim_white_space(*footer);
    // A blank footer has to stop here: without any lines, lines.size() - 1 below would wrap round
    // to a huge number.
    if (trimmed.empty()) return;
    const std::vector<std::string> lines =
        page.wrap_text(trimmed, footer_size, false, right_margin - left_margin, footer_max_lines);
    // The last line stands at footer_y, the lines before it above.
    const float top_y = footer_y + footer_line_step * static_cast<float>(lines.size() - 1);
    // The test uses the top edge of the highest footer line and comes before any of them is
    // written, so the footer stays together on one page.
    page.break_if_drawn_below(page.text_band(top_y, footer_size, false).top);
    for (std::size_t i = 0; i < lines.size(); ++i)
        page.write_text(lines[i], footer_size, left_margin, top_y - footer_line_step * static_cast<float>(i), false);
}

// Label and value are fitted as one text, so they shrink together. The height is given by the
// caller and the cursor is left alone.
void draw_data_row(PdfPageBuilder& page, std::string_view label, std::string_view value, float y) {
    std::string text(label);
    text += ": ";
    text += value;
    const FittedText fitted = page.fit(text, data_size, false, right_margin - data_column_x, smallest_text_size);
    page.write_text(fitted.text, fitted.size, data_column_x, y, false);
}

// Only computes a place and draws nothing. The lambda lets place_amount measure the same text at
// each size it tries.
AmountPlace fit_amount(PdfPageBuilder& page, std::string_view money_text, float size, bool bold, float x, float end,
                       float left_bound) {
    return place_amount([&](float s) { return page.text_width(money_text, s, bold); }, size, x, end, left_bound);
}

namespace {

void write_text_at_cursor(PdfPageBuilder& page, std::string_view text, float size, float x, bool accent) {
    if (accent)
        page.write_accent_text(text, size, x);
    else
        page.write_text(text, size, x, page.y(), false);
}

}  // namespace

// The amount is placed first, with room kept for the label at the left margin, and the label then
// gives way to it. For an amount starting at 160 and a label 12 wide, the label goes to 148 -
// column_gap instead of its column at 155. The result is the x where the label was written.
float draw_total_row(PdfPageBuilder& page, const TotalsColumns& columns, std::string_view label, const Decimal& amount,
                     float size, bool accent) {
    const std::string money = page.money_text(amount);
    // Accent text is measured as bold, so the accent flag also serves as the bold flag here and in
    // fit_amount.
    const float label_width = page.text_width(label, size, accent);
    const AmountPlace place =
        fit_amount(page, money, size, accent, columns.amount_x, right_margin, left_margin + label_width + column_gap);
    const float x = std::min(columns.label_x, place.x - column_gap - label_width);
    write_text_at_cursor(page, label, size, x, accent);
    write_text_at_cursor(page, money, place.size, place.x, accent);
    return x;
}

namespace {

// Columns of the table, in mm from the left edge.
constexpr float description_x = left_margin;
// A cell's room is the distance to the next column less column_gap, so moving one column also
// changes the width of the column before it.
constexpr float quantity_x = 110;
constexpr float price_x = 130;
constexpr float vat_x = 155;
constexpr float amount_x = 172;
// The totals use the table's last two columns, which puts their amounts under the line amounts.
constexpr TotalsColumns totals_columns{vat_x, amount_x};
// The document's title and dates.
constexpr float title_y = 250;
constexpr float title_size = 20;
constexpr float smallest_title_size = 12;

// A text of a column at (x, cursor), cut to end column_gap before `next_x`.
void write_cell(PdfPageBuilder& page, std::string_view text, float x, float next_x, bool bold = false) {
    page.write_text(page.fit_text(text, 9, bold, next_x - column_gap - x), 9, x, page.y(), bold);
}

void write_accent_cell(PdfPageBuilder& page, std::string_view text, float x, float next_x) {
    page.write_accent_text(page.fit_text(text, 9, true, next_x - column_gap - x), 9, x);
}

// The title at (130, 250): smaller (down to 12 pt) when it would pass the right
// margin, and cut when even that is too wide.
FittedText fitted_title(PdfPageBuilder& page, std::string_view title) {
    return page.fit(title, title_size, true, right_margin - data_column_x, smallest_title_size);
}

void draw_title(PdfPageBuilder& page, const FittedText& title) {
    page.write_colored_text(title.text, title.size, data_column_x, title_y, true);
}

// What the title and the document's rows take of the page's height, from the
// lowest row drawn to the top of the title.
Band data_column_band(PdfPageBuilder& page, const InvoicePdfInput& input, float title_points) {
    // These heights must match the ones render_invoice_pdf passes to draw_data_row: 227 for the
    // reference, 232 for the due date, 237 for the issue date. A reference makes 227 the lowest
    // row even when there is no due date.
    const float lowest_row = input.reference ? 227 : input.due_date ? 232 : 237;
    return Band{page.text_band(lowest_row, data_size, false).bottom, page.text_band(title_y, title_points, true).top};
}

// Takes the same band as the letterhead, so its lines are also kept clear of the title and data
// rows wherever they stand at the same height.
void draw_recipient(PdfPageBuilder& page, const InvoicePdfInput& input, const DocumentLabels& labels, Band beside) {
    write_header_text(page, std::string(labels.recipient) + ":", 9, false, beside);
    page.advance(5);
    write_header_text(page, input.recipient_name, 11, true, beside);
    page.advance(5);
    for (const auto& line : input.recipient_lines) {
        write_header_text(page, line, 9, false, beside);
        page.advance(4.5F);
    }
    page.advance(6);
}

void draw_table_header(PdfPageBuilder& page, const DocumentLabels& labels) {
    write_accent_cell(page, labels.description, description_x, quantity_x);
    write_accent_cell(page, labels.quantity, quantity_x, price_x);
    write_accent_cell(page, labels.price, price_x, vat_x);
    write_accent_cell(page, labels.vat, vat_x, amount_x);
    // The cell function takes column_gap off the end it is given; adding it here lets the last
    // heading run up to page_text_end. Rows over the full width do the same with right_margin.
    write_accent_cell(page, labels.amount, amount_x, page_text_end + column_gap);
    page.advance(2);
    page.draw_rule();
    page.advance(5);
}

// A cell of the table at `x` and the amount of the column at `amount_x` right of
// it: the amount ends by `end` and keeps clear of the cell, shrinking when it has
// to; the cell is cut to end column_gap before its next column, or before the
// amount when even the smallest amount reaches it.
void write_cell_and_amount(PdfPageBuilder& page, std::string_view cell, float x, const Decimal& amount, float amount_x,
                           float end) {
    // The first cut assumes that the amount starts at its own column. A wide amount may start
    // further left, which is known only after it has been placed.
    std::string text = page.fit_text(cell, 9, false, amount_x - column_gap - x);
    const std::string money = page.money_text(amount);
    const float cell_end = x + page.text_width(text, 9, false);
    const AmountPlace place = fit_amount(page, money, 9, false, amount_x, end, cell_end + column_gap);
    // The second cut uses the amount's real start. For a cell at 110 that ends at 125 and an
    // amount starting at 122, the cell is cut to a width of 12 - column_gap.
    if (place.x < cell_end + column_gap) text = page.fit_text(text, 9, false, place.x - column_gap - x);
    page.write_text(text, 9, x, page.y(), false);
    page.write_text(money, place.size, place.x, page.y(), false);
}

// The description's characters are counted as they are drawn (printable_text).
void draw_line(PdfPageBuilder& page, const PdfLine& line) {
    // The room is checked before anything of the row is drawn, so its cells are never divided over
    // two pages.
    page.break_if_no_room(6);
    if (line.is_text) {
        // A text row is bold and has the whole width. It is limited twice, first to 96 characters
        // and then to the width measured in the font.
        write_cell(page, truncate_with_ellipsis(printable_text(line.description), 96), description_x,
                   right_margin + column_gap, true);
    } else {
        std::string description = line.description;
        // The unit is added before the text is cut, so it counts towards the 52 characters.
        if (line.unit && !line.unit->empty()) description += " (" + *line.unit + ")";
        write_cell(page, truncate_with_ellipsis(printable_text(description), 52), description_x, quantity_x);
        write_cell_and_amount(page, line.quantity, quantity_x, line.unit_price, price_x, vat_x - column_gap);
        write_cell_and_amount(page, line.vat_label, vat_x, line.amount, amount_x, right_margin);
    }
    page.advance(5);
}

}  // namespace

std::expected<std::string, std::string> render_invoice_pdf(const InvoicePdfInput& input,
                                                           const PdfAppearance& appearance) {
    const DocumentLabels& labels = document_labels(input.lang);
    PdfPageBuilder page(currency_prefix(input.currency), appearance);
    // The logo has to be placed before the letterhead is drawn, because write_header_text asks for
    // its band.
    if (appearance.logo) page.place_logo(appearance.logo->data);

    // The title is fitted before the letterhead, though drawn after it, because its final size
    // decides how high the band beside the letterhead reaches.
    const FittedText title = fitted_title(page, document_title(input.kind, input.lang));
    const Band beside = data_column_band(page, input, title.size);
    draw_letterhead(page, input.company_name, input.company_lines, beside);

    draw_title(page, title);
    draw_data_row(page, labels.number, input.number, 242);
    draw_data_row(page, labels.issue_date, input.issue_date, 237);
    if (input.due_date) draw_data_row(page, labels.due_date, *input.due_date, 232);
    if (input.reference) draw_data_row(page, labels.reference, *input.reference, 227);

    // Heights count from the bottom of the page. After a short letterhead the cursor is lowered to
    // 220, below the lowest data row at 227; a longer letterhead that has already passed 220 keeps
    // its cursor.
    if (page.y() > 220) page.set_y(220);
    draw_recipient(page, input, labels, beside);

    draw_table_header(page, labels);
    for (const auto& line : input.lines) draw_line(page, line);

    page.advance(1);
    page.draw_rule();
    page.advance(6);

    draw_total_row(page, totals_columns, labels.subtotal, input.net, 9, false);
    page.advance(5);
    draw_total_row(page, totals_columns, labels.vat, input.vat, 9, false);
    page.advance(5);
    draw_total_row(page, totals_columns, labels.total, input.gross, 10, true);
    page.advance(10);

    // Quotes and credit notes ask for no payment.
    const bool asks_payment = input.kind == DocKind::invoice || input.kind == DocKind::order;
    if (input.due_date && asks_payment) {
        page.break_if_no_room(6);
        write_cell(page, std::string(labels.pay_before) + " " + *input.due_date + ".", description_x,
                   right_margin + column_gap);
        page.advance(5);
    }

    // The footer comes last because its page break depends on everything drawn before it.
    draw_footer(page, appearance.footer);
    // Finishing consumes the builder, so nothing can be drawn after this.
    return std::move(page).finish();
}

}  // namespace quorvane::documents
