-- Rows that refer to a parent must find it within their own company. Only
-- mandatory, stable references are guarded, and only on insert.

CREATE TRIGGER IF NOT EXISTS trg_invoices_relation_fk
BEFORE INSERT ON invoices
FOR EACH ROW
WHEN NOT EXISTS (SELECT 1 FROM relations WHERE company_id = NEW.company_id AND id = NEW.relation_id)
BEGIN
    SELECT RAISE(ABORT, 'relation_id bestaat niet binnen deze company');
END;

CREATE TRIGGER IF NOT EXISTS trg_invoice_lines_invoice_fk
BEFORE INSERT ON invoice_lines
FOR EACH ROW
WHEN NOT EXISTS (SELECT 1 FROM invoices WHERE company_id = NEW.company_id AND id = NEW.invoice_id)
BEGIN
    SELECT RAISE(ABORT, 'invoice_id bestaat niet binnen deze company');
END;

CREATE TRIGGER IF NOT EXISTS trg_payments_invoice_fk
BEFORE INSERT ON payments
FOR EACH ROW
WHEN NOT EXISTS (SELECT 1 FROM invoices WHERE company_id = NEW.company_id AND id = NEW.invoice_id)
BEGIN
    SELECT RAISE(ABORT, 'invoice_id bestaat niet binnen deze company');
END;

CREATE TRIGGER IF NOT EXISTS trg_ledger_bookings_invoice_fk
BEFORE INSERT ON ledger_bookings
FOR EACH ROW
WHEN NOT EXISTS (SELECT 1 FROM invoices WHERE company_id = NEW.company_id AND id = NEW.invoice_id)
BEGIN
    SELECT RAISE(ABORT, 'invoice_id bestaat niet binnen deze company');
END;

CREATE TRIGGER IF NOT EXISTS trg_dunning_log_invoice_fk
BEFORE INSERT ON dunning_log
FOR EACH ROW
WHEN NOT EXISTS (SELECT 1 FROM invoices WHERE company_id = NEW.company_id AND id = NEW.invoice_id)
BEGIN
    SELECT RAISE(ABORT, 'invoice_id bestaat niet binnen deze company');
END;

CREATE TRIGGER IF NOT EXISTS trg_bank_entries_statement_fk
BEFORE INSERT ON bank_entries
FOR EACH ROW
WHEN NOT EXISTS (SELECT 1 FROM bank_statements WHERE company_id = NEW.company_id AND id = NEW.statement_id)
BEGIN
    SELECT RAISE(ABORT, 'statement_id bestaat niet binnen deze company');
END;

CREATE TRIGGER IF NOT EXISTS trg_recurring_relation_fk
BEFORE INSERT ON recurring_templates
FOR EACH ROW
WHEN NOT EXISTS (SELECT 1 FROM relations WHERE company_id = NEW.company_id AND id = NEW.relation_id)
BEGIN
    SELECT RAISE(ABORT, 'relation_id bestaat niet binnen deze company');
END;
