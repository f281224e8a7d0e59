-- Documents and their lines. A draft has no number yet; amounts follow from
-- the lines and are not stored on the document.

CREATE TABLE IF NOT EXISTS invoices (
    company_id TEXT NOT NULL,
    id TEXT NOT NULL,
    number TEXT,
    relation_id TEXT NOT NULL,
    issue_date TEXT NOT NULL,
    due_date TEXT,
    currency TEXT NOT NULL DEFAULT 'EUR',
    reference TEXT,
    notes TEXT,
    status TEXT NOT NULL DEFAULT 'draft',
    prices_include_vat INTEGER NOT NULL DEFAULT 0 CHECK (prices_include_vat IN (0, 1)),
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY (company_id, id)
);

CREATE INDEX IF NOT EXISTS idx_invoices_status ON invoices (company_id, status);

CREATE INDEX IF NOT EXISTS idx_invoices_relation ON invoices (company_id, relation_id);

CREATE INDEX IF NOT EXISTS idx_invoices_number ON invoices (company_id, number);

CREATE TABLE IF NOT EXISTS invoice_lines (
    company_id TEXT NOT NULL,
    invoice_id TEXT NOT NULL,
    line_nr INTEGER NOT NULL,
    description TEXT NOT NULL,
    quantity TEXT NOT NULL DEFAULT '0',
    unit TEXT,
    unit_price TEXT NOT NULL DEFAULT '0',
    vat TEXT NOT NULL DEFAULT 'standard',
    discount_pct TEXT,
    catalog_item_id TEXT,
    PRIMARY KEY (company_id, invoice_id, line_nr)
);
