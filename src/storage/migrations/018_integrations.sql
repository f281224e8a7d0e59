-- Configured connectors; credentials are stored protected.

CREATE TABLE IF NOT EXISTS integrations (
    company_id TEXT NOT NULL,
    id TEXT NOT NULL,
    provider TEXT NOT NULL,
    name TEXT NOT NULL,
    config_json TEXT NOT NULL DEFAULT '{}',
    credentials_enc TEXT,
    active INTEGER NOT NULL DEFAULT 1,
    sync_interval_minutes INTEGER NOT NULL DEFAULT 0,
    last_cursor TEXT,
    last_sync_at TEXT,
    last_status TEXT,
    last_note TEXT,
    created_at TEXT NOT NULL,
    PRIMARY KEY (company_id, id)
);

CREATE INDEX IF NOT EXISTS idx_integrations_company ON integrations (company_id);
