-- Customer segment (consumer, business, or a label of the company's own).

ALTER TABLE relations ADD COLUMN segment TEXT NOT NULL DEFAULT 'zakelijk';

CREATE INDEX IF NOT EXISTS idx_relations_segment ON relations (company_id, segment);
