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
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from integration_figure import problems, wrk
from run_record import load_average, record_arguments, save
from slow_readers import free_port, start_server

VIEWS_COMPANY = "views-20k"
VIEWS_DOCUMENTS = 20000
LIST_COMPANY = "small-20"
LIST_ROWS = 20
LIST_PATH = f"/api/v1/relations?company_id={LIST_COMPANY}"
VIEW_CONNECTIONS = 16
P99_TARGET_MS = 100


def seed(writer, db):
    for company, documents, relations in ((VIEWS_COMPANY, VIEWS_DOCUMENTS, 2000), (LIST_COMPANY, 0, LIST_ROWS)):
        subprocess.run([writer, "--db", db, "--company", company, "--recent", str(documents), "--relations",
                        str(relations)], check=True, capture_output=True, timeout=900)


def measure(port, seconds, warmup, max_requests):
    """The list at one connection alone, then beside the views (begun a second
    before it, going on until it is done); the three wrk runs."""
    alone = wrk(port, LIST_PATH, "", 1, seconds, warmup, max_requests, script="get.lua")
    views = {}

    def read_views():
        views.update(wrk(port, "/", "", VIEW_CONNECTIONS, seconds + warmup + 2, 0, max_requests, script="views.lua",
                         BENCH_COMPANY=VIEWS_COMPANY))

    load = threading.Thread(target=read_views)
    load.start()
    time.sleep(1)
    beside = wrk(port, LIST_PATH, "", 1, seconds, warmup, max_requests, script="get.lua")
    load.join()
    return alone, beside, views


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--writer", required=True)
    parser.add_argument("--seconds", type=int, default=5)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--max-requests", type=int, default=2000000)
    record_arguments(parser)
    args = parser.parse_args()

    load_start = load_average()
    tmp = tempfile.mkdtemp(prefix="quorvane-small-list.")
    db = os.path.join(tmp, "quorvane.db")
    seed(args.writer, db)
    port = free_port()
    proc = start_server(args.server, db, port, tmp, tries=1200)
    try:
        alone, beside, views = measure(port, args.seconds, args.warmup, args.max_requests)
    finally:
        proc.terminate()
        proc.wait(timeout=30)
        shutil.rmtree(tmp, ignore_errors=True)

    found = [f"alone: {p}" for p in problems(alone)] + [f"beside the views: {p}" for p in problems(beside)]
    found += [f"views: {p}" for p in problems(views)]
    met = not found and beside["p99_ms"] < P99_TARGET_MS
    shown = ("rps", "p50_ms", "p99_ms", "max_ms")
    figures = {"alone": {k: alone[k] for k in shown}, "beside_views": {k: beside[k] for k in shown},
               "views": {k: views[k] for k in shown}, "list_rows": LIST_ROWS, "view_connections": VIEW_CONNECTIONS,
               "view_documents": VIEWS_DOCUMENTS, "target": f"p99 beside the views < {P99_TARGET_MS} ms",
               "problems": found, "met": met, "alone_run": alone, "beside_run": beside, "views_run": views}
    print(f"small list of {LIST_ROWS} relations: alone p50 {alone['p50_ms']:.2f} ms, p99 {alone['p99_ms']:.2f} ms; "
          f"beside {VIEW_CONNECTIONS} connections reading the dashboard's views of {VIEWS_DOCUMENTS:,} documents "
          f"({views['rps']:.0f} views/s, p99 {views['p99_ms']:.0f} ms) p50 {beside['p50_ms']:.2f} ms, "
          f"p99 {beside['p99_ms']:.2f} ms (target < {P99_TARGET_MS} ms)  {'PASS' if met else 'FAIL'}"
          f"{' (' + '; '.join(found) + ')' if found else ''}")
    save(args, "small_list", load_start, figures)
    return 0


if __name__ == "__main__":
    sys.exit(main())
