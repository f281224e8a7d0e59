#!/usr/bin/env python3
"""The growth figure (bench/README.md): the views over a company's whole history
on a company of 10,000 documents and on one of 50,000 that holds the same 10,000
and 40,000 of the four years before, all paid; then 16 dashboard summaries at
once on the 50,000 with the server's peak memory.

    bench/growth_figure.py --server BIN --writer BIN [--rounds 5] [--connections 16]
                           [--per-connection 1] [--out FILE] [--record FILE --label NAME]

Both companies are seeded by history_writer into one fresh database (2,000
relations, 500 catalogue items, 1 to 8 lines a document; the last year's
documents mixed: about 70 % of the invoices paid, some part paid, the rest open,
credit notes, quotes and orders among them). The server is started on 127.0.0.1
in single-user mode; an MT940 statement whose lines pay some open invoices is
imported into each company through the API. Then every route below is asked for
one request at a time on each company: a warm-up, then `--rounds` timed requests,
each from sending it to the last byte of the reply, the two companies' requests
taking turns so that a slow spell of a shared machine falls on both; the median
counts. Then the
peak of the server's resident memory is reset (/proc/PID/clear_refs) and
`--connections` clients each ask for `--per-connection` summaries of the 50,000 at
once; the peak (VmHWM) is read after them.

Targets (at 50,000 documents): the summary and the period reports at most 150 ms,
the open-item views (liquidity, open items, overdue list, open invoices, bank
entries) and the CSV at most 500 ms; from 10,000 to 50,000 at most x1.5 for the
routes that read the same documents in both companies (all but the CSV), x5 for
the CSV; the peak of the summaries at once under 300 MiB. Prints one line per
figure; `--out` writes the figures as JSON (bench/run merges them into
results.json under "growth"). Every request has a time-out; exit status 0 when
every figure ran, met or not.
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

from run_record import load_average, save
from slow_readers import free_port, start_server

SMALL = "growth-10k"
LARGE = "growth-50k"
RECENT = 10000
OLDER = 40000
PERIOD_MS = 150
OPEN_MS = 500
SAME_GROWTH = 1.5
HISTORY_GROWTH = 5.0
PEAK_MIB = 300
TIMEOUT_S = 120


def routes(today):
    """(name, path with its query, limit in ms, growth limit) of every timed route."""
    quarter_start = datetime.date(today.year, 3 * ((today.month - 1) // 3) + 1, 1)
    quarter_end = (quarter_start + datetime.timedelta(days=92)).replace(day=1) - datetime.timedelta(days=1)
    year = today.year
    return [
        ("summary", "/api/v1/dashboard/summary", PERIOD_MS, SAME_GROWTH),
        ("vat_quarter", f"/api/v1/reports/vat?from={quarter_start}&to={quarter_end}", PERIOD_MS, SAME_GROWTH),
        ("revenue_year", f"/api/v1/reports/revenue?from={year}-01-01&to={year}-12-31", PERIOD_MS, SAME_GROWTH),
        ("top_customers_year", "/api/v1/dashboard/top-customers?period=year", PERIOD_MS, SAME_GROWTH),
        ("liquidity", "/api/v1/dashboard/liquidity", OPEN_MS, SAME_GROWTH),
        ("open_items", "/api/v1/reports/open-items", OPEN_MS, SAME_GROWTH),
        ("dunning_overdue", "/api/v1/dunning/overdue", OPEN_MS, SAME_GROWTH),
        ("bank_open_invoices", "/api/v1/bankimport/open-invoices", OPEN_MS, SAME_GROWTH),
        ("bank_entries", "/api/v1/bankimport/entries", OPEN_MS, SAME_GROWTH),
        ("invoices_csv", "/api/v1/export/invoices.csv", OPEN_MS, HISTORY_GROWTH),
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


def memory_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def summaries_at_once(port, pid, connections, per_connection):
    """`connections` clients asking for `per_connection` summaries of the large
    company each, all at once; the latencies and the peak memory they made."""
    reset = True
    try:
        with open(f"/proc/{pid}/clear_refs", "w") as f:
            f.write("5")
    except OSError:
        reset = False
    before = memory_kib(pid, "VmRSS")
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
    for t in clients:
        t.start()
    for t in clients:
        t.join()
    peak = memory_kib(pid, "VmHWM")
    # The database file is read through a mapping: its pages count in the
    # resident size of each connection that touched them, though they are the
    # system's file cache; the split after the run shows how much that is.
    anon, mapped = memory_kib(pid, "RssAnon"), memory_kib(pid, "RssFile")
    return {"connections": connections, "requests": len(taken), "seconds": round(time.perf_counter() - started, 1),
            "median_ms": round(statistics.median(taken), 1) if taken else None,
            "max_ms": round(max(taken), 1) if taken else None, "rss_before_mib": round(before / 1024, 1),
            "peak_mib": round(peak / 1024, 1), "after_anon_mib": round(anon / 1024, 1),
            "after_file_mib": round(mapped / 1024, 1), "peak_reset": reset, "problems": problems[:5],
            "met": reset and not problems and peak / 1024 < PEAK_MIB}


def seed(writer, db, tmp):
    statement = os.path.join(tmp, "statement.sta")
    seeded = {}
    for company, older, extra in ((SMALL, 0, ["--statement-out", statement]), (LARGE, OLDER, [])):
        out = subprocess.run([writer, "--db", db, "--company", company, "--recent", str(RECENT), "--older",
                              str(older)] + extra, check=True, capture_output=True, text=True, timeout=300).stdout
        seeded[company] = json.loads(out)
    with open(statement) as f:
        return seeded, f.read()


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


def judged(name, small, large, limit_ms, growth_limit):
    growth = large["median_ms"] / small["median_ms"] if small["median_ms"] else 0.0
    problems = small["problems"] + large["problems"]
    return {"route": name, "docs_10k": small, "docs_50k": large, "growth": round(growth, 2),
            "limit_ms": limit_ms, "growth_limit": growth_limit,
            "met": not problems and large["median_ms"] <= limit_ms and growth <= growth_limit}


def verdict(met):
    return "PASS" if met else "FAIL"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--writer", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--connections", type=int, default=16)
    parser.add_argument("--per-connection", type=int, default=1)
    parser.add_argument("--out")
    parser.add_argument("--record")
    parser.add_argument("--label", default="run")
    args = parser.parse_args()

    load_start = load_average()
    tmp = tempfile.mkdtemp(prefix="quorvane-growth.")
    db = os.path.join(tmp, "quorvane.db")
    seed_start = time.perf_counter()
    seeded, statement = seed(args.writer, db, tmp)
    seed_seconds = time.perf_counter() - seed_start
    port = free_port()
    proc = start_server(args.server, db, port, tmp)
    try:
        imported = {company: import_statement(port, company, statement) for company in (SMALL, LARGE)}
        figures = {"routes": []}
        for name, path, limit_ms, growth_limit in routes(datetime.date.today()):
            small, large = measure_side_by_side(
                port, [with_company(path, SMALL), with_company(path, LARGE)], args.rounds)
            figures["routes"].append(judged(name, small, large, limit_ms, growth_limit))
        figures["peak_before_summaries_mib"] = round(memory_kib(proc.pid, "VmHWM") / 1024, 1)
        figures["summaries_at_once"] = summaries_at_once(port, proc.pid, args.connections, args.per_connection)
    finally:
        proc.terminate()
        proc.wait(timeout=30)
        shutil.rmtree(tmp, ignore_errors=True)
    figures.update({"seeded": seeded, "seed_seconds": round(seed_seconds, 1), "bank_lines_imported": imported,
                    "rounds": args.rounds})
    figures["met"] = all(r["met"] for r in figures["routes"]) and figures["summaries_at_once"]["met"]

    print(f"growth: seeded {RECENT} and {RECENT + OLDER} documents in {seed_seconds:.1f} s; median of {args.rounds} "
          f"requests one at a time")
    for r in figures["routes"]:
        print(f"growth {r['route']:<19} 10k {r['docs_10k']['median_ms']:>7.0f} ms, 50k {r['docs_50k']['median_ms']:>7.0f} ms "
              f"(target <= {r['limit_ms']} ms), x{r['growth']:.1f} (target <= x{r['growth_limit']:g})  "
              f"{verdict(r['met'])}{' (' + '; '.join(r['docs_10k']['problems'] + r['docs_50k']['problems']) + ')' if not r['met'] and (r['docs_10k']['problems'] or r['docs_50k']['problems']) else ''}")
    s = figures["summaries_at_once"]
    print(f"growth {s['connections']} summaries at once on 50k: {s['requests']} requests in {s['seconds']} s, median "
          f"{s['median_ms']} ms, max {s['max_ms']} ms; peak {s['peak_mib']:.0f} MiB (target < {PEAK_MIB} MiB; after: "
          f"{s['after_anon_mib']:.0f} MiB own, {s['after_file_mib']:.0f} MiB of mapped file)"
          f"{'' if s['peak_reset'] else ' (peak not reset: the whole run)'}  {verdict(s['met'])}")
    save(args, "growth", load_start, figures)
    return 0


if __name__ == "__main__":
    sys.exit(main())
