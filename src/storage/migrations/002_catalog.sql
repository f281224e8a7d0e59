-- Catalogue of products and services.

CREATE TABLE IF NOT EXISTS catalog_items (
    company_id TEXT NOT NULL,
    id TEXT NOT NULL,
    kind TEXT NOT NULL DEFAULT 'service' CHECK (kind IN ('product', 'service')),
    description TEXT NOT NULL,
    unit TEXT,
    unit_price TEXT NOT NULL DEFAULT '0',
    vat TEXT NOT NULL DEFAULT 'standard',
    price_includes_vat INTEGER NOT NULL DEFAULT 0 CHECK (price_includes_vat IN (0, 1)),
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY (company_id, id)
);

CREATE INDEX IF NOT EXISTS idx_catalog_desc ON catalog_items (company_id, description);
