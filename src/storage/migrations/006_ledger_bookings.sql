-- Bookings of invoices in the bookkeeping product: at most one per invoice.

CREATE TABLE IF NOT EXISTS ledger_bookings (
    company_id TEXT NOT NULL,
    invoice_id TEXT NOT NULL,
    booking_ref TEXT NOT NULL,
    document_number TEXT NOT NULL,
    booked_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY (company_id, invoice_id)
);
