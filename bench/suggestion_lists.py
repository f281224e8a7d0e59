#!/usr/bin/env python3
"""Probe: bank entry lists whose every credit matches thousands of open
invoices, against the replies' budget (256 MiB).

    bench/suggestion_lists.py --server BIN --writer BIN [--case one|four] [--out FILE --label NAME]

A fresh database (schema by reference_writer) with two companies of 2,000 open
invoices of 121.00 each (one line of 100.00 and 21 % VAT), so that a credit of
121.00 scores 30 against every one of them: each entry of the list carries
2,000 suggestions, about 220 KB. The server is started on 127.0.0.1 in
single-user mode with its default budget; an MT940 statement of credits of
121.00 is imported into each company through the API: 6,000 lines into the
first (a list of 1.3 GB), 1,000 into the second (218 MB). `one` asks for the
first list; `four` for the second alone, then four times at once. Each reply
is read as it comes, and hashed; the server's own memory (RssAnon) is sampled
every 5 ms throughout. Target: RssAnon below the budget plus 100 MiB in each
case, and of the four at least one answered whole, the same bytes as alone.
"""
import argparse
import hashlib
import http.client
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

from process_memory import MemorySampler, memory_mib
from run_record import load_average, record
from slow_readers import free_port, start_server

BUDGET_MIB = 256
TARGET_MIB = BUDGET_MIB + 100
INVOICES = 2000
COMPANIES = {"one": ("suggestions-6000", 6000), "four": ("suggestions-1000", 1000)}


def seed(writer, db):
    for company, _ in COMPANIES.values():
        subprocess.run([writer, "--db", db, "--company", company, "--documents", "0"], check=True,
                       stdout=subprocess.DEVNULL)
    conn = sqlite3.connect(db)
    for company, _ in COMPANIES.values():
        conn.executemany(
            "INSERT INTO invoices (company_id, id, number, relation_id, issue_date, kind, status, created_at) "
            "VALUES (?, ?, ?, 'R0001', '2025-03-01', 'invoice', 'sent', datetime('2025-03-01', ? || ' seconds'))",
            [(company, f"{i:032x}", f"2025-{i:04d}", f"+{i}") for i in range(1, INVOICES + 1)])
        conn.executemany(
            "INSERT INTO invoice_lines (company_id, invoice_id, line_nr, description, quantity, unit_price) "
            "VALUES (?, ?, 1, 'Abonnement', '1', '100.00')", [(company, f"{i:032x}") for i in range(1, INVOICES + 1)])
    conn.commit()
    conn.close()


def statement(lines):
    body = [":20:STMT", ":25:NL91ABNA0417164300", ":28C:1/1", ":60F:C240314EUR0,00"]
    for i in range(lines):
        body += [":61:2403150315C121,00NTRFNONREF", f":86:/REMI/Abonnement maart {i}"]
    return "\n".join(body + [":62F:C240315EUR0,00", ""])


def import_statement(port, company, lines):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=300)
    c.request("POST", "/api/v1/bankimport", body=json.dumps({"company_id": company, "content": statement(lines)}),
              headers={"content-type": "application/json"})
    r = c.getresponse()
    data = r.read()
    if r.status != 200 or json.loads(data)["imported"] != lines:
        sys.exit(f"import into {company}: {r.status} {data[:200]!r}")


def listed(port, company):
    """(status, bytes, sha256, seconds) of the company's entry list, read as it comes."""
    start = time.perf_counter()
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=600)
    c.request("GET", f"/api/v1/bankimport/entries?company_id={company}")
    r = c.getresponse()
    digest, size = hashlib.sha256(), 0
    while chunk := r.read(1 << 20):
        digest.update(chunk)
        size += len(chunk)
    c.close()
    return {"status": r.status, "bytes": size, "sha256": digest.hexdigest()[:16],
            "seconds": round(time.perf_counter() - start, 2)}


def at_once(port, company, clients):
    results = [None] * clients

    def ask(i):
        results[i] = listed(port, company)

    threads = [threading.Thread(target=ask, args=(i,)) for i in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


def run_case(pid, port, case):
    company, entries = COMPANIES[case]
    figures = {"entries": entries, "suggestions_each": INVOICES, "before_mib": memory_mib(pid)}
    if case == "four":
        figures["alone"] = listed(port, company)
    with MemorySampler(pid) as sampled:
        figures["lists"] = at_once(port, company, 4 if case == "four" else 1)
    figures["peak_mib"] = sampled.peaks
    answered = [r for r in figures["lists"] if r["status"] == 200]
    whole = [r for r in answered if case != "four" or r["sha256"] == figures["alone"]["sha256"]]
    figures["met"] = sampled.peaks["RssAnon"] < TARGET_MIB and (case != "four" or len(whole) >= 1) and \
        len(whole) == len(answered)
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--writer", required=True)
    parser.add_argument("--case", choices=["one", "four", "all"], default="all")
    parser.add_argument("--out")
    parser.add_argument("--label", default="run")
    args = parser.parse_args()
    load_start = load_average()
    tmp = tempfile.mkdtemp(prefix="quorvane-suggestions.")
    db = os.path.join(tmp, "quorvane.db")
    seed(args.writer, db)
    port = free_port()
    proc = start_server(args.server, db, port, tmp)
    cases = {}
    try:
        for company, lines in COMPANIES.values():
            import_statement(port, company, lines)
        for case in (["one", "four"] if args.case == "all" else [args.case]):
            cases[case] = run_case(proc.pid, port, case)
            c = cases[case]
            lists = ", ".join(f"{r['status']} {r['bytes']:,} B in {r['seconds']} s" for r in c["lists"])
            alone = f"alone {c['alone']['status']} {c['alone']['bytes']:,} B; " if "alone" in c else ""
            print(f"{case}: {c['entries']} entries x {INVOICES} suggestions: {alone}{lists}; own memory (RssAnon) "
                  f"{c['before_mib']['RssAnon']:.0f} -> peak {c['peak_mib']['RssAnon']:.0f} MiB "
                  f"(target < {TARGET_MIB} MiB)  {'PASS' if c['met'] else 'FAIL'}")
    finally:
        proc.terminate()
        proc.wait(timeout=60)
        shutil.rmtree(tmp, ignore_errors=True)
    if args.out:
        record(args.out, "suggestion_lists", args.label, args.server, load_start, cases)
    return 0


if __name__ == "__main__":
    sys.exit(main())
