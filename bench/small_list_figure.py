#!/usr/bin/env python3
"""The small-list figure (bench/README.md): a company's list of 20 relations,
asked for on one connection, alone and then while 16 other connections read the
dashboard's four views (summary, revenue, top customers, liquidity) of a
company of 20,000 documents, one view after the other.

    bench/small_list_figure.py --server BIN --writer BIN [--seconds 5] [--warmup 1]
                               [--max-requests N] [--out FILE] [--record FILE --label NAME]

A server of its own in single-user mode over a fresh database seeded by
history_writer: company `views-20k` (20,000 documents of the last year, 2,000
relations, 500 catalogue items) and company `small-20` (its 20 relations, no
documents). The list is measured by wrk at one connection for `--seconds`
after a warm-up, first alone, then once the views have been asked for by 16
connections for a second and while they go on; the views' own rate and
latencies are reported beside it. Target: the list's p99 beside the views
under 100 ms. Prints one line; `--out` writes the figures as JSON (bench/run
merges them into results.json under "small_list"). Every run is bounded by its
length and the request cap; exit status 0 when it ran, met or not.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from run_record import load_average, save
from slow_readers import free_port, start_server

VIEWS_COMPANY = "views-20k"
VIEWS_DOCUMENTS = 20000
LIST_COMPANY = "small-20"
LIST_ROWS = 20
VIEW_CONNECTIONS = 16
P99_TARGET_MS = 100
BENCH_DIR = os.path.dirname(os.path.abspath(__file__))


def seed(writer, db):
    for company, documents, relations in ((VIEWS_COMPANY, VIEWS_DOCUMENTS, 2000), (LIST_COMPANY, 0, LIST_ROWS)):
        subprocess.run([writer, "--db", db, "--company", company, "--recent", str(documents), "--relations",
                        str(relations)], check=True, capture_output=True, timeout=900)


def wrk(url, script, connections, seconds, env, threads=None):
    """A wrk run in the background; its summary line (report.lua) is read by finished()."""
    threads = threads or min(connections, 4)
    return subprocess.Popen(["wrk", f"-t{threads}", f"-c{connections}", f"-d{seconds}s", "--timeout", "30s",
                             "-s", os.path.join(BENCH_DIR, script), url], env=env, stdout=subprocess.PIPE, text=True)


def finished(proc):
    out, _ = proc.communicate(timeout=600)
    for line in out.splitlines():
        if line.startswith("BENCH_JSON "):
            return json.loads(line[len("BENCH_JSON "):])
    sys.exit(f"wrk gave no summary:\n{out}")


def measured(url, seconds, warmup, env):
    """The list at one connection: a warm-up, then the measured run."""
    finished(wrk(url, "get.lua", 1, warmup, env))
    return finished(wrk(url, "get.lua", 1, seconds, env))


def problems(run):
    found = []
    if run["requests"] == 0:
        found.append("no request completed")
    if run["capped"]:
        found.append("request cap reached")
    errors = {k: v for k, v in run["errors"].items() if v}
    if errors:
        found.append("errors " + ", ".join(f"{k}={v}" for k, v in errors.items()))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--writer", required=True)
    parser.add_argument("--seconds", type=int, default=5)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--max-requests", type=int, default=2000000)
    parser.add_argument("--out")
    parser.add_argument("--record")
    parser.add_argument("--label", default="run")
    args = parser.parse_args()

    load_start = load_average()
    tmp = tempfile.mkdtemp(prefix="quorvane-small-list.")
    db = os.path.join(tmp, "quorvane.db")
    seed(args.writer, db)
    port = free_port()
    base = f"http://127.0.0.1:{port}"
    env = dict(os.environ, BENCH_DIR=BENCH_DIR, BENCH_MAX_REQUESTS=str(args.max_requests),
               BENCH_COMPANY=VIEWS_COMPANY)
    list_url = f"{base}/api/v1/relations?company_id={LIST_COMPANY}"
    proc = start_server(args.server, db, port, tmp, tries=1200)
    try:
        alone = measured(list_url, args.seconds, args.warmup, env)
        views = wrk(base, "views.lua", VIEW_CONNECTIONS, args.seconds + args.warmup + 2, env)
        time.sleep(1)
        beside = measured(list_url, args.seconds, args.warmup, env)
        views_run = finished(views)
    finally:
        proc.terminate()
        proc.wait(timeout=30)
        shutil.rmtree(tmp, ignore_errors=True)

    found = [f"alone: {p}" for p in problems(alone)] + [f"beside the views: {p}" for p in problems(beside)]
    found += [f"views: {p}" for p in problems(views_run)]
    met = not found and beside["p99_ms"] < P99_TARGET_MS
    figures = {"alone": {k: alone[k] for k in ("rps", "p50_ms", "p99_ms", "max_ms")},
               "beside_views": {k: beside[k] for k in ("rps", "p50_ms", "p99_ms", "max_ms")},
               "views": {k: views_run[k] for k in ("rps", "p50_ms", "p99_ms", "max_ms")},
               "list_rows": LIST_ROWS, "view_connections": VIEW_CONNECTIONS, "view_documents": VIEWS_DOCUMENTS,
               "target": f"p99 beside the views < {P99_TARGET_MS} ms", "problems": found, "met": met,
               "alone_run": alone, "beside_run": beside, "views_run": views_run}
    print(f"small list of {LIST_ROWS} relations: alone p50 {alone['p50_ms']:.2f} ms, p99 {alone['p99_ms']:.2f} ms; "
          f"beside {VIEW_CONNECTIONS} connections reading the dashboard's views of {VIEWS_DOCUMENTS:,} documents "
          f"({views_run['rps']:.0f} views/s, p99 {views_run['p99_ms']:.0f} ms) p50 {beside['p50_ms']:.2f} ms, "
          f"p99 {beside['p99_ms']:.2f} ms (target < {P99_TARGET_MS} ms)  {'PASS' if met else 'FAIL'}"
          f"{' (' + '; '.join(found) + ')' if found else ''}")
    save(args, "small_list", load_start, figures)
    return 0


if __name__ == "__main__":
    sys.exit(main())
