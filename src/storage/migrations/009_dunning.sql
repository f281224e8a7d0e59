-- The dunning ladder per company and the log of letters sent.

CREATE TABLE IF NOT EXISTS dunning_levels (
    company_id TEXT NOT NULL,
    id TEXT NOT NULL,
    ordinal INTEGER NOT NULL,
    name TEXT NOT NULL,
    days_after_due INTEGER NOT NULL DEFAULT 0,
    cost_mode TEXT NOT NULL DEFAULT 'none',
    fixed_amount TEXT NOT NULL DEFAULT '0',
    include_interest INTEGER NOT NULL DEFAULT 0,
    interest_rate TEXT NOT NULL DEFAULT '0',
    active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY (company_id, id)
);

CREATE INDEX IF NOT EXISTS idx_dunning_levels_company ON dunning_levels (company_id, ordinal);

CREATE TABLE IF NOT EXISTS dunning_log (
    company_id TEXT NOT NULL,
    id TEXT NOT NULL,
    invoice_id TEXT NOT NULL,
    level_ordinal INTEGER NOT NULL,
    channel TEXT NOT NULL,
    sent_at TEXT NOT NULL DEFAULT (datetime('now')),
    amount_due TEXT NOT NULL DEFAULT '0',
    costs TEXT NOT NULL DEFAULT '0',
    PRIMARY KEY (company_id, id)
);

CREATE INDEX IF NOT EXISTS idx_dunning_log_invoice ON dunning_log (company_id, invoice_id);
