-- Till transactions per register and business day; the daily closing combines
-- the open ones into one invoice.

CREATE TABLE IF NOT EXISTS pos_transactions (
    company_id TEXT NOT NULL,
    id TEXT NOT NULL,
    register TEXT NOT NULL,
    business_day TEXT NOT NULL,
    external_ref TEXT NOT NULL,
    description TEXT NOT NULL,
    quantity TEXT NOT NULL DEFAULT '1',
    unit_price TEXT NOT NULL DEFAULT '0',
    vat TEXT NOT NULL DEFAULT 'standard',
    invoice_id TEXT,
    created_at TEXT NOT NULL,
    PRIMARY KEY (company_id, register, external_ref)
);

CREATE INDEX IF NOT EXISTS idx_pos_open ON pos_transactions (company_id, register, business_day, invoice_id);
