-- The key the CSV import matches rows with stored items by: the description
-- without white space at both ends, in Unicode lower case. SQLite's lower()
-- knows only ASCII, so the server writes the key with every insert and update
-- of an item; rows from before this column (or from another tool) have none
-- until an import of their company fills it in.

ALTER TABLE catalog_items ADD COLUMN match_key TEXT;

CREATE INDEX IF NOT EXISTS idx_catalog_match ON catalog_items (company_id, match_key);
