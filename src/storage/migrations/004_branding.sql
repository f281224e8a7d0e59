-- Branding files per company (such as the logo), kept in the database itself.

CREATE TABLE IF NOT EXISTS company_assets (
    company_id TEXT NOT NULL,
    name TEXT NOT NULL,
    mime TEXT NOT NULL,
    data BLOB NOT NULL,
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY (company_id, name)
);
