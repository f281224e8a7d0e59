-- Document lines are priced items or text lines without amounts.

ALTER TABLE invoice_lines ADD COLUMN line_type TEXT NOT NULL DEFAULT 'item';
