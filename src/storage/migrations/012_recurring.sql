-- Recurring invoice templates; the lines are one JSON text.

CREATE TABLE IF NOT EXISTS recurring_templates (
    company_id TEXT NOT NULL,
    id TEXT NOT NULL,
    relation_id TEXT NOT NULL,
    title TEXT NOT NULL,
    frequency TEXT NOT NULL DEFAULT 'monthly',
    start_date TEXT NOT NULL,
    end_date TEXT,
    next_run TEXT NOT NULL,
    active INTEGER NOT NULL DEFAULT 1,
    auto_send INTEGER NOT NULL DEFAULT 0,
    payment_term_days INTEGER NOT NULL DEFAULT 30,
    currency TEXT NOT NULL DEFAULT 'EUR',
    prices_include_vat INTEGER NOT NULL DEFAULT 0,
    reference TEXT,
    notes TEXT,
    lines_json TEXT NOT NULL DEFAULT '[]',
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY (company_id, id)
);

CREATE INDEX IF NOT EXISTS idx_recurring_due ON recurring_templates (company_id, active, next_run);
