-- The orders in which documents are listed with their lines: newest created first,
-- or by issue date (newest created first within a date); documents made in the same
-- second by kind, then as stored. Read along these indexes, a company's documents
-- and their lines come in that order without being sorted in memory.

CREATE INDEX IF NOT EXISTS idx_invoices_created ON invoices (company_id, created_at DESC, kind);

CREATE INDEX IF NOT EXISTS idx_invoices_issued ON invoices (company_id, issue_date, created_at DESC, kind);
