#!/usr/bin/env python3
"""The growth figure (bench/README.md): the views over a company's whole history
on a company of 10,000 documents, on one of 50,000 that holds the same 10,000
and 40,000 of the four years before, and on one of 250,000 that holds the 50,000
and 200,000 more of those years, all paid; then 16 dashboard summaries at once on
the 250,000 with the server's peak memory.

    bench/growth_figure.py --server BIN --writer BIN [--rounds 5] [--connections 16]
                           [--per-connection 1] [--seeded DIR] [--out FILE] [--record FILE --label NAME]

The companies are seeded by history_writer into one fresh database (2,000
relations, 500 catalogue items, 1 to 8 lines a document; the last year's
documents mixed: about 70 % of the invoices paid, some part paid, the rest open,
credit notes, quotes and orders among them); with `--seeded DIR` they are seeded
into DIR once and a copy of that file is used by every run that names DIR, so
that two servers are measured over the same file. The server is started on 127.0.0.1
in single-user mode; an MT940 statement whose lines pay some open invoices is
imported into each company through the API. Then every route below is asked for
one request at a time on each company: a warm-up, then `--rounds` timed requests,
each from sending it to the last byte of the reply, the companies' requests
taking turns so that a slow spell of a shared machine falls on all of them; the
median counts. Then the peak of the server's resident memory is reset
(/proc/PID/clear_refs) and `--connections` clients each ask for
`--per-connection` summaries of the 250,000 at once; the peak (VmHWM) is read
after them, and the server's own memory (RssAnon) and the mapped file's pages
(RssFile) are sampled while they run.

Targets: at 250,000 documents the summary and the period reports at most 150
ms, the open-item views (liquidity, open items, overdue list, open invoices,
bank entries) at most 500 ms; from 10,000 to 50,000 at most x1.5 and from 50,000
to 250,000 at most x1.3 for the routes that read the same documents in every
company (all but the CSV); the server's own memory (RssAnon) during the
summaries at once under 300 MiB. The CSV reads the whole history and is not held
to a growth: its figures are reported. Prints one line per figure; `--out`
writes the figures as JSON (bench/run merges them into results.json under
"growth"). Every request has a time-out; exit status 0 when every figure ran,
met or not.
"""
import argparse
import datetime
import http.client
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from process_memory import MemorySampler, memory_mib
from run_record import load_average, record_arguments, save
from slow_readers import free_port, start_server

RECENT = 10000
# Each company by the older documents it holds beside the same recent ones.
COMPANIES = [("growth-10k", 0), ("growth-50k", 40000), ("growth-250k", 240000)]
SMALL, MIDDLE, LARGE = (name for name, _ in COMPANIES)
PERIOD_MS = 150
OPEN_MS = 500
# The growth allowed from each company to the next, for the routes that read the
# same documents in all of them.
SAME_GROWTH = (1.5, 1.3)
PEAK_MIB = 300
TIMEOUT_S = 120


def routes(today):
    """(name, path with its query, limit in ms, whether it reads the same documents
    in every company) of every timed route."""
    quarter_start = datetime.date(today.year, 3 * ((today.month - 1) // 3) + 1, 1)
    quarter_end = (quarter_start + datetime.timedelta(days=92)).replace(day=1) - datetime.timedelta(days=1)
    year = today.year
    return [
        ("summary", "/api/v1/dashboard/summary", PERIOD_MS, True),
        ("vat_quarter", f"/api/v1/reports/vat?from={quarter_start}&to={quarter_end}", PERIOD_MS, True),
        ("revenue_year", f"/api/v1/reports/revenue?from={year}-01-01&to={year}-12-31", PERIOD_MS, True),
        ("top_customers_year", "/api/v1/dashboard/top-customers?period=year", PERIOD_MS, True),
        ("liquidity", "/api/v1/dashboard/liquidity", OPEN_MS, True),
        ("open_items", "/api/v1/reports/open-items", OPEN_MS, True),
        ("dunning_overdue", "/api/v1/dunning/overdue", OPEN_MS, True),
        ("bank_open_invoices", "/api/v1/bankimport/open-invoices", OPEN_MS, True),
        ("bank_entries", "/api/v1/bankimport/entries", OPEN_MS, True),
        ("invoices_csv", "/api/v1/export/invoices.csv", None, False),
    ]


def with_company(path, company):
    return f"{path}{'&' if '?' in path else '?'}company_id={company}"


def timed(port, path, connection=None):
    """(ms, status, body length) of one GET, on `connection` or a new one."""
    c = connection or http.client.HTTPConnection("127.0.0.1", port, timeout=TIMEOUT_S)
    start = time.perf_counter()
    c.request("GET", path)
    r = c.getresponse()
    data = r.read()
    took = (time.perf_counter() - start) * 1000
    if connection is None:
        c.close()
    return took, r.status, len(data)


def figures_of(times, problems, size):
    return {"median_ms": round(statistics.median(times), 1), "max_ms": round(max(times), 1),
            "runs_ms": [round(t, 1) for t in times], "bytes": size, "problems": problems}


def measure_side_by_side(port, paths, rounds):
    """Each path once as a warm-up, then `rounds` times, the paths one after the
    other in each round: a slow spell of a shared machine falls on all of them
    alike, so their ratio holds."""
    for path in paths:
        timed(port, path)
    runs = [{"times": [], "problems": [], "size": 0} for _ in paths]
    for _ in range(rounds):
        for path, run in zip(paths, runs):
            took, status, run["size"] = timed(port, path)
            run["times"].append(took)
            if status != 200:
                run["problems"].append(f"answered {status}")
    return [figures_of(run["times"], run["problems"], run["size"]) for run in runs]


def summaries_at_once(port, pid, connections, per_connection):
    """`connections` clients asking for `per_connection` summaries of the large
    company each, all at once; the latencies and the peak memory they made."""
    reset = True
    try:
        with open(f"/proc/{pid}/clear_refs", "w") as f:
            f.write("5")
    except OSError:
        reset = False
    before = memory_mib(pid)
    taken, problems, lock = [], [], threading.Lock()
    path = with_company("/api/v1/dashboard/summary", LARGE)
    start_line = threading.Barrier(connections)

    def client():
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=TIMEOUT_S)
        start_line.wait()
        for _ in range(per_connection):
            try:
                took, status, _ = timed(port, path, c)
            except OSError as e:
                with lock:
                    problems.append(str(e))
                break
            with lock:
                taken.append(took)
                if status != 200:
                    problems.append(f"answered {status}")
        c.close()

    clients = [threading.Thread(target=client) for _ in range(connections)]
    started = time.perf_counter()
    with MemorySampler(pid) as sampled:
        for t in clients:
            t.start()
        for t in clients:
            t.join()
    after = memory_mib(pid)
    # The database file is read through a mapping: its pages count in the
    # resident size (VmRSS, VmHWM) of each connection that touched them, though
    # they are the system's file cache; RssAnon is the server's own memory.
    own_peak = sampled.peaks["RssAnon"]
    return {"connections": connections, "requests": len(taken), "seconds": round(time.perf_counter() - started, 1),
            "median_ms": round(statistics.median(taken), 1) if taken else None,
            "max_ms": round(max(taken), 1) if taken else None, "before_mib": before,
            "peak_mib": after["VmHWM"], "sampled_peak_mib": sampled.peaks, "after_mib": after,
            "peak_reset": reset, "problems": problems[:5], "met": not problems and own_peak < PEAK_MIB}


def seed(writer, db, tmp):
    statement = os.path.join(tmp, "statement.sta")
    seeded = {}
    for company, older in COMPANIES:
        extra = ["--statement-out", statement] if company == SMALL else []
        out = subprocess.run([writer, "--db", db, "--company", company, "--recent", str(RECENT), "--older",
                              str(older)] + extra, check=True, capture_output=True, text=True, timeout=900).stdout
        seeded[company] = json.loads(out)
    with open(os.path.join(tmp, "seeded.json"), "w") as f:
        json.dump(seeded, f)
    with open(statement) as f:
        return seeded, f.read()


def seed_once(writer, db, tmp, kept):
    """The companies seeded into `db`: by the writer, or copied from the file
    kept in the directory `kept` (seeded there first when it has none)."""
    if not kept:
        return seed(writer, db, tmp)
    os.makedirs(kept, exist_ok=True)
    if not os.path.exists(os.path.join(kept, "seeded.json")):
        seed(writer, os.path.join(kept, "quorvane.db"), kept)
    shutil.copyfile(os.path.join(kept, "quorvane.db"), db)
    with open(os.path.join(kept, "seeded.json")) as f, open(os.path.join(kept, "statement.sta")) as g:
        return json.load(f), g.read()


def import_statement(port, company, content):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=TIMEOUT_S)
    c.request("POST", "/api/v1/bankimport", body=json.dumps({"company_id": company, "filename": "growth.sta",
                                                              "content": content}),
              headers={"content-type": "application/json"})
    r = c.getresponse()
    data = r.read()
    c.close()
    if r.status != 200:
        raise SystemExit(f"bank import into {company}: {r.status} {data[:200]!r}")
    return json.loads(data)["imported"]


def judged(name, measured, limit_ms, same_documents):
    """The route's figures on each company, its growth from each company to the
    next, and whether it met its targets (the CSV has none)."""
    medians = [m["median_ms"] for m in measured]
    growth = [round(b / a, 2) if a else 0.0 for a, b in zip(medians, medians[1:])]
    problems = [p for m in measured for p in m["problems"]]
    met = not problems
    if limit_ms is not None:
        met = met and medians[-1] <= limit_ms
    if same_documents:
        met = met and all(g <= limit for g, limit in zip(growth, SAME_GROWTH))
    return {"route": name, "companies": dict(zip((c for c, _ in COMPANIES), measured)), "growth": growth,
            "limit_ms": limit_ms, "growth_limits": list(SAME_GROWTH) if same_documents else None, "met": met}


def verdict(met):
    return "PASS" if met else "FAIL"


def route_line(r):
    medians = "  ".join(f"{c.split('-')[1]} {m['median_ms']:>6.0f} ms" for c, m in r["companies"].items())
    growth = ", ".join(f"x{g:.2f}" for g in r["growth"])
    if r["growth_limits"]:
        growth += f" (target <= {', '.join(f'x{g:g}' for g in r['growth_limits'])})"
    limit = f"(target <= {r['limit_ms']} ms)" if r["limit_ms"] is not None else "(reported)"
    problems = [p for m in r["companies"].values() for p in m["problems"]]
    return (f"growth {r['route']:<19} {medians} {limit}, {growth}  {verdict(r['met'])}"
            f"{' (' + '; '.join(problems) + ')' if problems else ''}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--writer", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--connections", type=int, default=16)
    parser.add_argument("--per-connection", type=int, default=1)
    parser.add_argument("--seeded")
    record_arguments(parser)
    args = parser.parse_args()

    load_start = load_average()
    tmp = tempfile.mkdtemp(prefix="quorvane-growth.")
    db = os.path.join(tmp, "quorvane.db")
    seed_start = time.perf_counter()
    seeded, statement = seed_once(args.writer, db, tmp, args.seeded)
    seed_seconds = time.perf_counter() - seed_start
    port = free_port()
    start = time.perf_counter()
    proc = start_server(args.server, db, port, tmp, tries=1200)
    start_seconds = time.perf_counter() - start
    try:
        figures = {"database_mib": round(os.path.getsize(db) / 2**20, 1), "idle_mib": memory_mib(proc.pid),
                   "routes": []}
        imported = {company: import_statement(port, company, statement) for company, _ in COMPANIES}
        for name, path, limit_ms, same_documents in routes(datetime.date.today()):
            measured = measure_side_by_side(port, [with_company(path, c) for c, _ in COMPANIES], args.rounds)
            figures["routes"].append(judged(name, measured, limit_ms, same_documents))
        figures["before_summaries_mib"] = memory_mib(proc.pid)
        figures["summaries_at_once"] = summaries_at_once(port, proc.pid, args.connections, args.per_connection)
    finally:
        proc.terminate()
        proc.wait(timeout=30)
        shutil.rmtree(tmp, ignore_errors=True)
    figures.update({"seeded": seeded, "seed_seconds": round(seed_seconds, 1), "start_seconds": round(start_seconds, 1),
                    "bank_lines_imported": imported, "rounds": args.rounds})
    figures["met"] = all(r["met"] for r in figures["routes"]) and figures["summaries_at_once"]["met"]

    documents = ", ".join(f"{seeded[c]['documents']:,}" for c, _ in COMPANIES)
    print(f"growth: seeded {documents} documents in {seed_seconds:.1f} s ({figures['database_mib']:.0f} MiB file), "
          f"start {start_seconds:.1f} s; median of {args.rounds} requests one at a time")
    idle = figures["idle_mib"]
    print(f"growth idle server: RSS {idle['VmRSS']:.0f} MiB, own (RssAnon) {idle['RssAnon']:.0f} MiB, mapped file "
          f"(RssFile) {idle['RssFile']:.0f} MiB")
    for r in figures["routes"]:
        print(route_line(r))
    s = figures["summaries_at_once"]
    peaks = s["sampled_peak_mib"]
    print(f"growth {s['connections']} summaries at once on 250k: {s['requests']} requests in {s['seconds']} s, median "
          f"{s['median_ms']} ms, max {s['max_ms']} ms; own memory (RssAnon) peak {peaks['RssAnon']:.0f} MiB "
          f"(target < {PEAK_MIB} MiB); RSS peak {s['peak_mib']:.0f} MiB (VmHWM; sampled {peaks['VmRSS']:.0f}, of it "
          f"mapped file up to {peaks['RssFile']:.0f} MiB)"
          f"{'' if s['peak_reset'] else ' (VmHWM not reset: the whole run)'}  {verdict(s['met'])}")
    save(args, "growth", load_start, figures)
    return 0


if __name__ == "__main__":
    sys.exit(main())
