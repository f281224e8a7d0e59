-- Whether a document is known to be paid in full: set when a payment is
-- recorded on it or its paid status refreshed and its amounts then leave nothing
-- open (its lines compute and its payments reach its gross total). Any later
-- change to its lines, its payments or whether its prices include VAT clears it,
-- so that only the amounts as they were computed can carry it. The views of what
-- is still open pass over the finalized invoices that carry it, along the
-- partial index (the kind among its columns, so that SQLite prefers it to the
-- index of all documents of a kind, newest created first along it); every other
-- document is read and computed as before.

ALTER TABLE invoices ADD COLUMN settled INTEGER NOT NULL DEFAULT 0;

CREATE INDEX IF NOT EXISTS idx_invoices_unsettled ON invoices (company_id, kind, created_at DESC)
WHERE settled = 0 AND kind = 'invoice' AND number IS NOT NULL;

CREATE TRIGGER IF NOT EXISTS trg_invoice_lines_insert_unsettles
AFTER INSERT ON invoice_lines
FOR EACH ROW
BEGIN
    UPDATE invoices SET settled = 0 WHERE company_id = NEW.company_id AND id = NEW.invoice_id AND settled <> 0;
END;

CREATE TRIGGER IF NOT EXISTS trg_invoice_lines_update_unsettles
AFTER UPDATE ON invoice_lines
FOR EACH ROW
BEGIN
    UPDATE invoices SET settled = 0
    WHERE settled <> 0 AND ((company_id = OLD.company_id AND id = OLD.invoice_id)
                            OR (company_id = NEW.company_id AND id = NEW.invoice_id));
END;

CREATE TRIGGER IF NOT EXISTS trg_invoice_lines_delete_unsettles
AFTER DELETE ON invoice_lines
FOR EACH ROW
BEGIN
    UPDATE invoices SET settled = 0 WHERE company_id = OLD.company_id AND id = OLD.invoice_id AND settled <> 0;
END;

CREATE TRIGGER IF NOT EXISTS trg_payments_insert_unsettles
AFTER INSERT ON payments
FOR EACH ROW
BEGIN
    UPDATE invoices SET settled = 0 WHERE company_id = NEW.company_id AND id = NEW.invoice_id AND settled <> 0;
END;

CREATE TRIGGER IF NOT EXISTS trg_payments_update_unsettles
AFTER UPDATE ON payments
FOR EACH ROW
BEGIN
    UPDATE invoices SET settled = 0
    WHERE settled <> 0 AND ((company_id = OLD.company_id AND id = OLD.invoice_id)
                            OR (company_id = NEW.company_id AND id = NEW.invoice_id));
END;

CREATE TRIGGER IF NOT EXISTS trg_payments_delete_unsettles
AFTER DELETE ON payments
FOR EACH ROW
BEGIN
    UPDATE invoices SET settled = 0 WHERE company_id = OLD.company_id AND id = OLD.invoice_id AND settled <> 0;
END;

CREATE TRIGGER IF NOT EXISTS trg_invoices_price_basis_unsettles
AFTER UPDATE OF company_id, id, prices_include_vat ON invoices
FOR EACH ROW
WHEN NEW.settled <> 0
BEGIN
    UPDATE invoices SET settled = 0 WHERE company_id = NEW.company_id AND id = NEW.id;
END;
