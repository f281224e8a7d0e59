#!/usr/bin/env python3
"""The long-reads figure (bench/README.md): a small company's dashboard and
small writes beside a large company's long reads.

    bench/long_reads_figure.py --server BIN --writer BIN [--seconds 45] [--recent 20000] [--older 40000]
                               [--small 50] [--report-users 4] [--list-users 4] [--writers 4] [--views 4]
                               [--every-ms 100] [--out FILE] [--record FILE --label NAME]

The writer (history_writer) seeds company `bench-large` (`--recent` documents of
the last year and `--older` of the four years before: 60,000 by default),
company `bench-small` (`--small` documents of the last year) and the customer of
company `bench-write`; the server is started on 127.0.0.1 in single-user mode
over that file. Then, for `--seconds`, each client a process of its own:

  reports  `--report-users` clients looping the large company's dashboard and
           reports (summary, VAT of the quarter, revenue of the year, top
           customers, liquidity, open items), each reply read whole;
  lists    `--list-users` clients looping its whole invoice list and its
           invoices CSV export, each reply read whole (and checked to end as a
           list or a file ends);
  writes   `--writers` clients creating 3-line invoices and finalizing them,
           back to back, in `bench-write`: every request's time;
  small    one client asking every `--every-ms` for the small company's
           dashboard summary and its revenue report, in turn;
  views    wrk with view.lua at `--views` connections over the large company's
           invoices (`GET /api/v1/invoices/:id`).

The -wal's size is sampled every 20 ms, and 5 s after the load ends. Targets: the
small company's summary and revenue report p99 <= 100 ms; no create or finalize
over 500 ms and their p99 <= 100 ms; the view's p99 <= 50 ms; every read
answered 200 and whole; the -wal's largest size <= 160 MiB and <= 64 MiB 5 s
after the load.

Prints its lines; `--out` writes the figures as JSON (bench/run merges them into
results.json under "long_reads"), `--record` adds them to a JSON file under
"long_reads" and `--label` (run_record.py). Every run is bounded by its duration
and a time-out per request. Exit status 0 when the figure ran, met or not.
BENCH_KEEP=1 keeps the temporary directory (the file, the server's log).
"""
import argparse
import concurrent.futures
import datetime
import http.client
import json
import multiprocessing
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

from growth_figure import routes, with_company
from run_record import load_average, record_arguments, save
from slow_readers import free_port, start_server
from wal_figure import LogSampler, summary_of, wrk_command

LARGE = "bench-large"
SMALL = "bench-small"
WRITE = "bench-write"
MIB = 2**20
SMALL_P99_MS = 100
WRITE_P99_MS = 100
WRITE_MAX_MS = 500
VIEW_P99_MS = 50
LARGEST_MIB = 160
AFTER_MIB = 64
AFTER_S = 5
TIMEOUT_S = 120
BENCH_DIR = os.path.dirname(os.path.abspath(__file__))

# The document write.lua makes, for the writers' customer.
DRAFT = json.dumps({
    "relation_id": "000001", "issue_date": "2025-03-14", "due_date": "2025-04-13", "currency": "EUR",
    "reference": "bench", "lines": [
        {"line_nr": 1, "description": "Advieswerk", "quantity": "8", "unit": "uur", "unit_price": "95.00",
         "vat": "standard"},
        {"line_nr": 2, "description": "Reiskosten", "quantity": "120", "unit": "km", "unit_price": "0.23",
         "vat": "zero"},
        {"line_nr": 3, "description": "Handboek", "quantity": "2", "unit_price": "34.50", "vat": "reduced",
         "discount_pct": "10"}]})


def connection(port):
    return http.client.HTTPConnection("127.0.0.1", port, timeout=TIMEOUT_S)


def ask(c, method, path, body=None):
    """(ms, status, body) of one request on `c`, the reply read whole."""
    headers = {"content-type": "application/json"} if body is not None else {}
    start = time.perf_counter()
    c.request(method, path, body=body, headers=headers)
    r = c.getresponse()
    data = r.read()
    return (time.perf_counter() - start) * 1000, r.status, data


def whole(path, data):
    """Whether a reply of `path` ends as its kind of reply ends."""
    if path.split("?")[0].endswith(".csv"):
        return data.endswith(b"\n")
    return data.rstrip().endswith((b"}", b"]"))


def reader(port, paths, deadline):
    """Asks for `paths` in turn until the deadline; each reply read whole."""
    c = connection(port)
    taken, problems, n, size = [], [], 0, 0
    while time.monotonic() < deadline:
        path = paths[n % len(paths)]
        n += 1
        try:
            ms, status, data = ask(c, "GET", path)
        except (OSError, http.client.HTTPException) as e:
            problems.append(f"GET {path}: {e!r}")
            c.close()
            c = connection(port)
            continue
        taken.append(ms)
        size = max(size, len(data))
        if status != 200 or not whole(path, data):
            problems.append(f"GET {path}: {status}, {len(data)} bytes")
    c.close()
    return {"reads": n, "taken_ms": taken, "problems": problems, "largest_bytes": size}


def writer(port, deadline):
    """Creates and finalizes invoices back to back until the deadline."""
    c = connection(port)
    taken, problems, documents = [], [], 0
    while time.monotonic() < deadline:
        try:
            ms, status, data = ask(c, "POST", f"/api/v1/invoices?company_id={WRITE}", DRAFT)
            taken.append(ms)
            if status != 200:
                problems.append(f"create: {status} {data[:100]!r}")
                continue
            document = json.loads(data)["id"]
            ms, status, data = ask(c, "POST", f"/api/v1/invoices/{document}/finalize?company_id={WRITE}", "")
            taken.append(ms)
            if status != 200:
                problems.append(f"finalize: {status} {data[:100]!r}")
                continue
            documents += 1
        except (OSError, http.client.HTTPException) as e:
            problems.append(repr(e))
            c.close()
            c = connection(port)
    c.close()
    return {"taken_ms": taken, "problems": problems, "documents": documents}


def small_views(port, paths, every_s, deadline):
    """Asks for `paths` in turn, one every `every_s`, until the deadline."""
    c = connection(port)
    taken = {path: [] for path in paths}
    problems, n = [], 0
    next_at = time.monotonic()
    while next_at < deadline:
        time.sleep(max(0.0, next_at - time.monotonic()))
        path = paths[n % len(paths)]
        n += 1
        next_at += every_s
        ms, status, data = ask(c, "GET", path)
        taken[path].append(ms)
        if status != 200 or not whole(path, data):
            problems.append(f"GET {path}: {status}")
    c.close()
    return {"taken_ms": taken, "problems": problems}


def percentiles(times):
    if not times:
        return {"count": 0, "p50_ms": None, "p99_ms": None, "max_ms": None}
    ordered = sorted(times)
    at = lambda q: round(ordered[min(len(ordered) - 1, int(q * len(ordered)))], 1)
    return {"count": len(ordered), "p50_ms": at(0.5), "p99_ms": at(0.99), "max_ms": round(ordered[-1], 1)}


def seed(writer_bin, db, args, tmp):
    for company, recent, older, relations in ((LARGE, args.recent, args.older, 2000),
                                              (SMALL, args.small, 0, 20), (WRITE, 0, 0, 1)):
        subprocess.run([writer_bin, "--db", db, "--company", company, "--recent", str(recent), "--older", str(older),
                        "--relations", str(relations)], check=True, capture_output=True, timeout=1800)
    conn = sqlite3.connect(db)
    ids = [row[0] for row in conn.execute("SELECT id FROM invoices WHERE company_id = ? AND number IS NOT NULL "
                                          "ORDER BY rowid DESC LIMIT 10000", (LARGE,))]
    conn.close()
    ids_file = os.path.join(tmp, "ids.txt")
    with open(ids_file, "w") as f:
        f.write("\n".join(ids) + "\n")
    return ids_file


def measure(args, port, db, ids_file):
    today = datetime.date.today()
    reports = [with_company(path, LARGE) for name, path, _, _ in routes(today)
               if name in ("summary", "vat_quarter", "revenue_year", "top_customers_year", "liquidity", "open_items")]
    lists = [f"/api/v1/invoices?company_id={LARGE}", f"/api/v1/export/invoices.csv?company_id={LARGE}"]
    small = [f"/api/v1/dashboard/summary?company_id={SMALL}",
             f"/api/v1/reports/revenue?company_id={SMALL}&from={today.year}-01-01&to={today.year}-12-31"]
    env = dict(os.environ, BENCH_DIR=BENCH_DIR, BENCH_MAX_REQUESTS="2000000", BENCH_COMPANY=LARGE,
               BENCH_IDS=ids_file)
    clients = args.report_users + args.list_users + args.writers + 1
    context = multiprocessing.get_context("fork")
    with LogSampler(db + "-wal", args.seconds) as sampler, \
            concurrent.futures.ProcessPoolExecutor(max_workers=clients, mp_context=context) as pool:
        deadline = time.monotonic() + args.seconds
        views = subprocess.Popen(wrk_command(port, "/", args.views, args.seconds, "view.lua"), env=env,
                                 stdout=subprocess.PIPE, text=True)
        report_runs = [pool.submit(reader, port, reports[i % len(reports):] + reports[:i % len(reports)], deadline)
                       for i in range(args.report_users)]
        list_runs = [pool.submit(reader, port, lists[i % 2:] + lists[:i % 2], deadline)
                     for i in range(args.list_users)]
        write_runs = [pool.submit(writer, port, deadline) for _ in range(args.writers)]
        small_run = pool.submit(small_views, port, small, args.every_ms / 1000, deadline)
        view = summary_of(views.communicate(timeout=args.seconds + 120)[0], "the views")
        done = {"reports": [r.result(timeout=TIMEOUT_S + 60) for r in report_runs],
                "lists": [r.result(timeout=TIMEOUT_S + 60) for r in list_runs],
                "writes": [r.result(timeout=TIMEOUT_S + 60) for r in write_runs],
                "small": small_run.result(timeout=TIMEOUT_S + 60)}
        load_ended = time.monotonic()
        time.sleep(AFTER_S)
        after = sampler.size()
        largest = sampler.largest
    return figures_of(args, done, view, largest, after, round(time.monotonic() - load_ended, 1))


def figures_of(args, done, view, largest, after, after_s):
    small = {path.split("?")[0].rsplit("/", 1)[-1]: percentiles(times)
             for path, times in done["small"]["taken_ms"].items()}
    writes = percentiles([t for w in done["writes"] for t in w["taken_ms"]])
    write_times = [t for w in done["writes"] for t in w["taken_ms"]]
    writes["over_500_ms"] = sum(t > 500 for t in write_times)
    writes["over_1000_ms"] = sum(t > 1000 for t in write_times)
    writes["documents"] = sum(w["documents"] for w in done["writes"])
    large = {role: dict(percentiles([t for r in done[role] for t in r["taken_ms"]]),
                        largest_bytes=max(r["largest_bytes"] for r in done[role]))
             for role in ("reports", "lists")}
    problems = [p for role in ("reports", "lists", "writes") for r in done[role] for p in r["problems"]]
    problems += done["small"]["problems"]
    if view["errors"]["status"] or view["errors"]["timeout"]:
        problems.append(f"views: {view['errors']}")
    met = {"small": all(s["p99_ms"] is not None and s["p99_ms"] <= SMALL_P99_MS for s in small.values()),
           "writes": writes["max_ms"] is not None and writes["max_ms"] <= WRITE_MAX_MS
           and writes["p99_ms"] <= WRITE_P99_MS,
           "view": view["p99_ms"] <= VIEW_P99_MS,
           "wal": largest <= LARGEST_MIB * MIB and after <= AFTER_MIB * MIB,
           "whole": not problems}
    return {"seconds": args.seconds, "large_documents": args.recent + args.older, "small_documents": args.small,
            "report_users": args.report_users, "list_users": args.list_users, "writers": args.writers,
            "view_connections": args.views, "small_every_ms": args.every_ms,
            "small": small, "writes": writes, "large": large,
            "view": {k: view[k] for k in ("rps", "p50_ms", "p99_ms", "max_ms")},
            "wal_largest_mib": round(largest / MIB, 1), "wal_after_mib": round(after / MIB, 1),
            "wal_after_seconds": after_s, "problems": problems[:10], "refused": len(problems),
            "target": f"small p99 <= {SMALL_P99_MS} ms; writes max <= {WRITE_MAX_MS} ms, p99 <= {WRITE_P99_MS} ms; "
                      f"view p99 <= {VIEW_P99_MS} ms; every read whole; -wal <= {LARGEST_MIB} MiB, <= {AFTER_MIB} MiB "
                      f"{AFTER_S} s after",
            "met_by_target": met, "met": all(met.values())}


def print_lines(f):
    s = f["small"]
    print(f"long reads  a company of {f['small_documents']} documents beside {f['report_users']} users looping the "
          f"reports and {f['list_users']} the list and export of one of {f['large_documents']:,}, "
          f"{f['writers']} writing, {f['seconds']} s: "
          + "; ".join(f"{name} p50 {v['p50_ms']} ms, p99 {v['p99_ms']} ms, max {v['max_ms']} ms" for name, v in s.items())
          + f" (target p99 <= {SMALL_P99_MS} ms)  {'PASS' if f['met_by_target']['small'] else 'FAIL'}")
    w = f["writes"]
    print(f"            creates and finalizes: {w['count']:,} ({w['documents']:,} documents), p50 {w['p50_ms']} ms, "
          f"p99 {w['p99_ms']} ms, max {w['max_ms']} ms, {w['over_500_ms']} over 500 ms, {w['over_1000_ms']} over 1 s "
          f"(target max <= {WRITE_MAX_MS} ms, p99 <= {WRITE_P99_MS} ms)  "
          f"{'PASS' if f['met_by_target']['writes'] else 'FAIL'}")
    v, large = f["view"], f["large"]
    print(f"            view p99 {v['p99_ms']:.2f} ms (target <= {VIEW_P99_MS} ms); -wal largest "
          f"{f['wal_largest_mib']} MiB, {f['wal_after_mib']} MiB {AFTER_S} s after (target <= {LARGEST_MIB}, "
          f"<= {AFTER_MIB} MiB); large reports {large['reports']['count']} (p50 {large['reports']['p50_ms']} ms), "
          f"lists and exports {large['lists']['count']} (p50 {large['lists']['p50_ms']} ms, "
          f"{large['lists']['largest_bytes'] / MIB:.0f} MiB); {f['refused']} not whole  "
          f"{'PASS' if f['met'] else 'FAIL'}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--writer", required=True)
    for name, default in (("seconds", 45), ("recent", 20000), ("older", 40000), ("small", 50), ("report-users", 4),
                          ("list-users", 4), ("writers", 4), ("views", 4), ("every-ms", 100)):
        parser.add_argument(f"--{name}", type=int, default=default)
    record_arguments(parser)
    args = parser.parse_args()

    load_start = load_average()
    tmp = tempfile.mkdtemp(prefix="quorvane-long-reads.")
    db = os.path.join(tmp, "quorvane.db")
    try:
        ids_file = seed(args.writer, db, args, tmp)
        port = free_port()
        proc = start_server(args.server, db, port, tmp, tries=3000)
        try:
            figures = measure(args, port, db, ids_file)
        finally:
            proc.terminate()
            proc.wait(timeout=30)
    finally:
        if os.environ.get("BENCH_KEEP") == "1":
            print(f"kept {tmp}", file=sys.stderr)
        else:
            shutil.rmtree(tmp, ignore_errors=True)
    figures["load_average_at_start"] = load_start
    figures["load_average_at_end"] = load_average()
    print_lines(figures)
    print(f"            load average {load_start} at the start, {figures['load_average_at_end']} at the end")
    save(args, "long_reads", load_start, figures)
    return 0


if __name__ == "__main__":
    sys.exit(main())
