-- The orders in which documents are read, each that of an index read backwards:
-- newest created first, and by issue date (newest created first within a date);
-- documents made within one second newest stored first (the rowid every index
-- ends with). The kind and status of the document list each have an index in
-- that order, so a list of one kind or status reads only its own documents.

DROP INDEX IF EXISTS idx_invoices_created;
DROP INDEX IF EXISTS idx_invoices_issued;
DROP INDEX IF EXISTS idx_invoices_kind;
DROP INDEX IF EXISTS idx_invoices_status;

CREATE INDEX IF NOT EXISTS idx_invoices_newest ON invoices (company_id, created_at);

CREATE INDEX IF NOT EXISTS idx_invoices_by_issue_date ON invoices (company_id, issue_date DESC, created_at);

CREATE INDEX IF NOT EXISTS idx_invoices_kind_newest ON invoices (company_id, kind, created_at);

CREATE INDEX IF NOT EXISTS idx_invoices_status_newest ON invoices (company_id, status, created_at);

CREATE INDEX IF NOT EXISTS idx_invoices_kind_status_newest ON invoices (company_id, kind, status, created_at);

-- The documents whose stored issue date is not the "%Y-%m-%d" text of a real day
-- (none, as the server writes them): a view of a period takes these besides the
-- period's own, since they read as another date.
CREATE INDEX IF NOT EXISTS idx_invoices_unread_issue_date ON invoices (company_id)
WHERE NOT (issue_date GLOB '[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]' AND date(issue_date, '+0 days') IS issue_date);

-- The finalized invoices not known to be paid in full, in the newest-first order.
DROP INDEX IF EXISTS idx_invoices_unsettled;
CREATE INDEX IF NOT EXISTS idx_invoices_unsettled ON invoices (company_id, created_at)
WHERE settled = 0 AND kind = 'invoice' AND number IS NOT NULL;
