-- API keys record their last use and can be revoked; a presented key carries
-- its own id, so it is found by id alone.

ALTER TABLE api_keys ADD COLUMN last_used_at TEXT;

ALTER TABLE api_keys ADD COLUMN revoked INTEGER NOT NULL DEFAULT 0;

CREATE INDEX IF NOT EXISTS idx_api_keys_id ON api_keys (id);
