-- Imported bank statements and their lines; lines are de-duplicated per
-- company on the bank's reference.

CREATE TABLE IF NOT EXISTS bank_statements (
    company_id TEXT NOT NULL,
    id TEXT NOT NULL,
    account_iban TEXT,
    filename TEXT,
    imported_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY (company_id, id)
);

CREATE TABLE IF NOT EXISTS bank_entries (
    company_id TEXT NOT NULL,
    id TEXT NOT NULL,
    statement_id TEXT NOT NULL,
    bank_ref TEXT NOT NULL,
    booked_on TEXT NOT NULL,
    amount TEXT NOT NULL,
    currency TEXT NOT NULL DEFAULT 'EUR',
    counterparty_name TEXT,
    counterparty_iban TEXT,
    description TEXT NOT NULL DEFAULT '',
    structured_ref TEXT,
    status TEXT NOT NULL DEFAULT 'unmatched',
    matched_invoice_id TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY (company_id, id)
);

CREATE UNIQUE INDEX IF NOT EXISTS idx_bank_entries_dedup ON bank_entries (company_id, bank_ref);

CREATE INDEX IF NOT EXISTS idx_bank_entries_status ON bank_entries (company_id, status);
