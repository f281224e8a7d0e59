-- Ids of outside systems mapped to records of ours, so that integrations are
-- idempotent. The writer always supplies the time.

CREATE TABLE IF NOT EXISTS external_refs (
    company_id TEXT NOT NULL,
    entity_type TEXT NOT NULL,
    external_ref TEXT NOT NULL,
    entity_id TEXT NOT NULL,
    created_at TEXT NOT NULL,
    PRIMARY KEY (company_id, entity_type, external_ref)
);
