-- Dunning letter texts per level ordinal and customer segment ('*' for all).

CREATE TABLE IF NOT EXISTS dunning_texts (
    company_id TEXT NOT NULL,
    level_ordinal INTEGER NOT NULL,
    segment TEXT NOT NULL,
    subject TEXT NOT NULL DEFAULT '',
    body TEXT NOT NULL DEFAULT '',
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY (company_id, level_ordinal, segment)
);
