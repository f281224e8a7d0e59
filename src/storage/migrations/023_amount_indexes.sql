-- What the views that show only the documents' amounts (the reports, the
-- dashboard, the open items and the invoices file) read, held in indexes of its
-- own so that they are read from the index alone, one entry after the other,
-- without going to the rows: the columns a line's amounts are computed from, in
-- the order of its key; and a payment's amount by invoice, which also serves
-- every lookup of an invoice's payments that the index it replaces served.

CREATE INDEX IF NOT EXISTS idx_invoice_lines_amounts
ON invoice_lines (company_id, invoice_id, line_nr, line_type, quantity, unit_price, vat, discount_pct);

CREATE INDEX IF NOT EXISTS idx_payments_invoice_amounts ON payments (company_id, invoice_id, amount, id);

DROP INDEX IF EXISTS idx_payments_invoice;
