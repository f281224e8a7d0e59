-- Payments on invoices, partial ones included.

CREATE TABLE IF NOT EXISTS payments (
    company_id TEXT NOT NULL,
    id TEXT NOT NULL,
    invoice_id TEXT NOT NULL,
    amount TEXT NOT NULL DEFAULT '0',
    paid_on TEXT NOT NULL,
    method TEXT NOT NULL DEFAULT 'manual',
    reference TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY (company_id, id)
);

CREATE INDEX IF NOT EXISTS idx_payments_invoice ON payments (company_id, invoice_id);
