#!/usr/bin/env python3
"""The heap one overdue list or one catalogue export takes while it is built.

    bench/overdue_catalog_heap.py --server BIN --writer BIN [--case overdue|catalog_csv]...

For each case a fresh database is seeded straight into the file: for `overdue`
the reference writer's 10,000 finalized invoices of three lines (all past their
due date) in company `bench-read`, with the built-in ladder's three levels, a
part payment on every fifth invoice, a full payment on every tenth (each with
the status it gives) and a letter of level 1 logged for every fourth; for `catalog_csv` 40,000 catalogue items
with descriptions of 20 to 60 characters. A fresh release server is started on
127.0.0.1 in single-user mode, its peak memory (VmHWM) is reset to what it
holds (VmRSS), the reply is asked for once and read whole, and VmHWM is read.

Printed per case: the reply's size N, how far the peak grew above what the
server held before, and that growth as a multiple of N. The growth holds more
than the reply's building: SQLite's page cache of the connection that reads
(up to 2 MiB) and what the listener holds to send it. Exit status 0 when every
case ran, whatever the figures.
"""
import argparse
import http.client
import os
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time

COMPANY = "bench-read"
CASES = {
    "overdue": f"/api/v1/dunning/overdue?company_id={COMPANY}",
    "catalog_csv": f"/api/v1/catalog/export.csv?company_id={COMPANY}",
}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def seed_overdue(conn):
    conn.execute("DELETE FROM dunning_levels WHERE company_id = ?", (COMPANY,))
    conn.executemany(
        "INSERT INTO dunning_levels (company_id, id, ordinal, name, days_after_due, cost_mode, fixed_amount, "
        "include_interest, interest_rate) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        [(COMPANY, "0001", 1, "Betalingsherinnering", 7, "none", "0", 0, "0"),
         (COMPANY, "0002", 2, "Aanmaning", 21, "fixed", "15", 0, "0"),
         (COMPANY, "0003", 3, "Laatste sommatie", 35, "wik", "0", 1, "8")])
    ids = [row[0] for row in conn.execute("SELECT id FROM invoices WHERE company_id = ? ORDER BY id", (COMPANY,))]
    payments, letters = [], []
    for i, invoice in enumerate(ids):
        if i % 10 == 0:
            payments.append((COMPANY, f"pay-{i}", invoice, "100000.00", "2025-05-01"))
        elif i % 5 == 0:
            payments.append((COMPANY, f"pay-{i}", invoice, "10.00", "2025-05-01"))
        if i % 4 == 0:
            letters.append((COMPANY, f"log-{i}", invoice, 1, "post", "2025-05-01T09:00:00+02:00"))
    conn.executemany("INSERT INTO payments (company_id, id, invoice_id, amount, paid_on) VALUES (?, ?, ?, ?, ?)",
                     payments)
    # The statuses that recording these payments through the server writes.
    conn.executemany("UPDATE invoices SET status = ? WHERE company_id = ? AND id = ?",
                     [("paid" if amount == "100000.00" else "partially_paid", COMPANY, invoice)
                      for _, _, invoice, amount, _ in payments])
    conn.executemany("INSERT INTO dunning_log (company_id, id, invoice_id, level_ordinal, channel, sent_at) "
                     "VALUES (?, ?, ?, ?, ?, ?)", letters)


def seed_catalog(conn):
    rows = [(COMPANY, f"ART-{i:05d}", "product" if i % 3 else "service",
             f"Artikel {i:05d} " + "omschrijving " * (1 + i % 4), "stuk" if i % 2 else None,
             f"{i % 997}.{i % 100:02d}", "standard" if i % 5 else "reduced", i % 7 == 0) for i in range(40000)]
    conn.executemany("INSERT INTO catalog_items (company_id, id, kind, description, unit, unit_price, vat, "
                     "price_includes_vat) VALUES (?, ?, ?, ?, ?, ?, ?, ?)", rows)


def seed(writer, db, case):
    documents = "10000" if case == "overdue" else "0"
    subprocess.run([writer, "--db", db, "--company", COMPANY, "--documents", documents, "--batch", "1000",
                    "--seconds", "300"], check=True, stdout=subprocess.DEVNULL)
    conn = sqlite3.connect(db)
    seed_overdue(conn) if case == "overdue" else seed_catalog(conn)
    conn.commit()
    conn.close()


def start_server(server, db, port, tmp):
    os.makedirs(os.path.join(tmp, "static"), exist_ok=True)
    env = dict(os.environ, DATABASE_URL=f"sqlite:{db}", QUORVANE_SINGLE_USER="1", QUORVANE_BIND="127.0.0.1",
               QUORVANE_PORT=str(port), QUORVANE_STATIC=os.path.join(tmp, "static"))
    log = open(os.path.join(tmp, "server.log"), "wb")
    proc = subprocess.Popen([server], env=env, stdout=log, stderr=subprocess.STDOUT)
    for _ in range(300):
        try:
            c = http.client.HTTPConnection("127.0.0.1", port, timeout=1)
            c.request("GET", "/api/v1/health")
            if c.getresponse().status == 200:
                return proc
        except OSError:
            pass
        if proc.poll() is not None:
            break
        time.sleep(0.1)
    proc.kill()
    sys.exit(f"the server did not come up (log: {tmp}/server.log)")


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0




def run_case(args, case):
    with tempfile.TemporaryDirectory(prefix="quorvane-heap.") as tmp:
        db = os.path.join(tmp, "quorvane.db")
        seed(args.writer, db, case)
        port = free_port()
        proc = start_server(args.server, db, port, tmp)
        try:
            time.sleep(1)
            with open(f"/proc/{proc.pid}/clear_refs", "w") as clear:
                clear.write("5")
            before = status_kib(proc.pid, "VmRSS")
            c = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
            started = time.monotonic()
            c.request("GET", CASES[case])
            reply = c.getresponse()
            body = reply.read()
            took = time.monotonic() - started
            time.sleep(0.2)
            after = status_kib(proc.pid, "VmHWM")
        finally:
            proc.terminate()
            proc.wait(timeout=10)
        grown = (after - before) * 1024
        load = open("/proc/loadavg").read().split()[:3]
        print(f"{case:12} status {reply.status}, N {len(body):,} bytes, held {before / 1024:.1f} -> peak "
              f"{after / 1024:.1f} MiB (+{grown / 1048576:.2f} MiB = {grown / max(len(body), 1):.2f} x N), "
              f"{took * 1000:.0f} ms, load {' '.join(load)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--server", required=True)
    parser.add_argument("--writer", required=True)
    parser.add_argument("--case", action="append", choices=sorted(CASES))
    args = parser.parse_args()
    for case in args.case or sorted(CASES):
        run_case(args, case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
