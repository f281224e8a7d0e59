-- Quotes, orders and credit notes share the invoices table; a derived document
-- points to its source.

ALTER TABLE invoices ADD COLUMN kind TEXT NOT NULL DEFAULT 'invoice';

ALTER TABLE invoices ADD COLUMN source_id TEXT;

CREATE INDEX IF NOT EXISTS idx_invoices_kind ON invoices (company_id, kind);
