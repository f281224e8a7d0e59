#!/usr/bin/env python3
"""The log figure (bench/README.md): the database's write-ahead log ("-wal") and
a single view under minutes of writes beside reads that overlap without a gap.

    bench/wal_figure.py --server BIN --writer BIN [--seconds 180] [--window 60]
                        [--documents 20000] [--writers 4] [--readers 6] [--views 4]
                        [--max-requests N] [--out FILE] [--record FILE --label NAME]

The writer (reference_writer) seeds `--documents` finalized invoices of three lines
into company `bench-wal-read` and the customer of company `bench-wal-write`; the
server is started on 127.0.0.1 in single-user mode over that file. Then, for
`--seconds`:

  writes  wrk with write.lua at `--writers` connections: each a 3-line invoice
          created and finalized, back to back, in `bench-wal-write`;
  reads   `--readers` clients, each asking in turn for the invoice list and the
          revenue report of `bench-wal-read`, started a fraction of a list apart
          so that one is always in flight;
  views   wrk with view.lua at `--views` connections over the seeded invoices, one
          run per window of `--window` seconds, so each window has its own p99.

The -wal's size is sampled every 20 ms throughout, and 5 s after the load ends.
Afterwards, with the server stopped, the file is checked: `integrity_check`, the
finalized documents of `bench-wal-write` against those wrk counted, their
numbers gap-free. Targets: the -wal's largest size under 160 MiB and at most
64 MiB 5 s after the load; the view's p99 under 50 ms in the first window and in
the last; every write kept and every request answered 200, the file sound.

Prints one line per figure; `--out` writes the figures as JSON (bench/run merges
them into results.json under "wal"), `--record` adds them to a JSON file under
"wal" and `--label` (run_record.py). Every run is bounded by its duration (wrk),
a request cap per wrk thread and a time-out per request. Exit status 0 when the
figure ran, met or not. BENCH_KEEP=1 keeps the temporary directory (the file,
the server's log).
"""
import argparse
import datetime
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

from process_memory import Sampler
from run_record import load_average, record_arguments, save
from slow_readers import free_port, start_server

READ_COMPANY = "bench-wal-read"
WRITE_COMPANY = "bench-wal-write"
MIB = 2**20
LARGEST_MIB = 160
AFTER_MIB = 64
VIEW_P99_MS = 50
SAMPLE_S = 0.02
AFTER_S = 5
BENCH_DIR = os.path.dirname(os.path.abspath(__file__))


def wrk_command(port, path, connections, seconds, script):
    threads = min(connections, 4)
    return ["wrk", f"-t{threads}", f"-c{connections}", f"-d{seconds}s", "--timeout", "30s",
            "-s", os.path.join(BENCH_DIR, script), f"http://127.0.0.1:{port}{path}"]


def summary_of(output, what):
    for line in output.splitlines():
        if line.startswith("BENCH_JSON "):
            return json.loads(line[len("BENCH_JSON "):])
    raise SystemExit(f"wrk gave no summary for {what}")


class LogSampler(Sampler):
    """The -wal's size every SAMPLE_S: the largest overall and in each window."""

    def __init__(self, wal, window):
        super().__init__(SAMPLE_S)
        self.wal, self.window, self.start = wal, window, time.monotonic()
        self.largest, self.by_window, self.seconds = 0, {}, []

    def size(self):
        try:
            return os.path.getsize(self.wal)
        except OSError:
            return 0

    def sample(self):
        elapsed = time.monotonic() - self.start
        size = self.size()
        self.largest = max(self.largest, size)
        window = int(elapsed // self.window)
        self.by_window[window] = max(self.by_window.get(window, 0), size)
        if len(self.seconds) <= int(elapsed):
            self.seconds.append(round(size / MIB, 1))


def reader(port, paths, start_after, deadline, out):
    """Asks for `paths` in turn until the deadline; each reply read whole."""
    time.sleep(start_after)
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    n, problems, taken = 0, [], []
    while time.monotonic() < deadline:
        path = paths[n % len(paths)]
        n += 1
        start = time.perf_counter()
        try:
            c.request("GET", path)
            r = c.getresponse()
            while r.read(MIB):
                pass
        except (OSError, http.client.HTTPException) as e:
            problems.append(f"GET {path}: {e!r}")
            c.close()
            c = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
            continue
        taken.append((time.perf_counter() - start) * 1000)
        if r.status != 200:
            problems.append(f"GET {path}: {r.status}")
    c.close()
    out.append({"reads": n, "taken_ms": taken, "problems": problems})


def readers_figures(done):
    taken = sorted(t for d in done for t in d["taken_ms"])
    problems = [p for d in done for p in d["problems"]]
    return {"reads": sum(d["reads"] for d in done),
            "p50_ms": round(taken[len(taken) // 2], 1) if taken else None,
            "max_ms": round(taken[-1], 1) if taken else None, "problems": problems[:5],
            "refused": len(problems)}


def written_by_window(db, started_utc, window, windows):
    """Documents finalized in each window, by their `created_at` (UTC, whole seconds)."""
    conn = sqlite3.connect(db)
    counts = [0] * windows
    for (created,) in conn.execute("SELECT created_at FROM invoices WHERE company_id = ? AND number IS NOT NULL",
                                   (WRITE_COMPANY,)):
        at = datetime.datetime.strptime(created, "%Y-%m-%d %H:%M:%S").replace(tzinfo=datetime.timezone.utc)
        index = int((at - started_utc).total_seconds() // window)
        counts[min(max(index, 0), windows - 1)] += 1
    conn.close()
    return counts


def checked_file(db):
    conn = sqlite3.connect(db)
    integrity = conn.execute("PRAGMA integrity_check").fetchone()[0]
    finalized, distinct, highest = conn.execute(
        "SELECT count(*), count(DISTINCT number), max(CAST(substr(number, 6) AS INTEGER)) FROM invoices "
        "WHERE company_id = ? AND number IS NOT NULL", (WRITE_COMPANY,)).fetchone()
    conn.close()
    return {"integrity_check": integrity, "finalized": finalized,
            "numbers_gap_free": finalized == distinct == (highest or 0)}


def measure(args, port, proc, db, ids):
    env = dict(os.environ, BENCH_DIR=BENCH_DIR, BENCH_MAX_REQUESTS=str(args.max_requests))
    windows = max(1, args.seconds // args.window)
    seconds = windows * args.window
    lists = [f"/api/v1/invoices?company_id={READ_COMPANY}", f"/api/v1/reports/revenue?company_id={READ_COMPANY}"]
    # One list read alone: the readers start this far apart, a sixth of it each.
    start = time.perf_counter()
    call = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    call.request("GET", lists[0])
    call.getresponse().read()
    call.close()
    one_list_s = time.perf_counter() - start

    with LogSampler(db + "-wal", args.window) as sampler:
        started_utc = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
        deadline = time.monotonic() + seconds
        writers = subprocess.Popen(wrk_command(port, "/", args.writers, seconds, "write.lua"),
                                   env=dict(env, BENCH_COMPANY=WRITE_COMPANY), stdout=subprocess.PIPE, text=True)
        done = []
        readers = [threading.Thread(target=reader, args=(port, lists[i % 2:] + lists[:i % 2],
                                                         i * one_list_s / args.readers, deadline, done))
                   for i in range(args.readers)]
        for t in readers:
            t.start()
        views = []
        for _ in range(windows):
            out = subprocess.run(wrk_command(port, "/", args.views, args.window, "view.lua"),
                                 env=dict(env, BENCH_COMPANY=READ_COMPANY, BENCH_IDS=ids), capture_output=True,
                                 text=True, timeout=args.window + 60, check=True).stdout
            views.append(summary_of(out, "the views"))
        writes = summary_of(writers.communicate(timeout=120)[0], "the writes")
        for t in readers:
            t.join(timeout=180)
        load_ended = time.monotonic()
        time.sleep(AFTER_S)
        after = sampler.size()
        idle_s = round(time.monotonic() - load_ended, 1)
    proc.terminate()
    proc.wait(timeout=30)
    written = written_by_window(db, started_utc, args.window, windows)
    checked = checked_file(db)
    first, last = views[0], views[-1]
    kept = checked["finalized"] >= writes["documents"]
    wal_met = sampler.largest < LARGEST_MIB * MIB and after <= AFTER_MIB * MIB
    view_met = first["p99_ms"] < VIEW_P99_MS and last["p99_ms"] < VIEW_P99_MS
    reads = readers_figures(done)
    file_met = (kept and checked["integrity_check"] == "ok" and checked["numbers_gap_free"]
                and not writes["errors"]["status"] and not reads["refused"])
    return {"seconds": seconds, "window_seconds": args.window, "writers": args.writers, "readers": args.readers,
            "view_connections": args.views, "read_documents": args.documents, "one_list_ms": round(one_list_s * 1000),
            "wal_largest_mib": round(sampler.largest / MIB, 1),
            "wal_largest_by_window_mib": [round(sampler.by_window.get(i, 0) / MIB, 1) for i in range(windows)],
            "wal_after_mib": round(after / MIB, 1), "wal_after_seconds": idle_s, "wal_each_second_mib": sampler.seconds,
            "views": [{k: v[k] for k in ("rps", "p50_ms", "p99_ms", "max_ms")} for v in views],
            "view_p99_first_ms": first["p99_ms"], "view_p99_last_ms": last["p99_ms"],
            "written": checked["finalized"], "written_by_window": written, "writes_counted": writes["documents"],
            "writes_per_second": round(checked["finalized"] / seconds, 1), "write_run": writes,
            "reads": reads, "file": checked, "kept": kept,
            "target": f"-wal largest < {LARGEST_MIB} MiB, <= {AFTER_MIB} MiB {AFTER_S} s after; view p99 < "
                      f"{VIEW_P99_MS} ms in the first and the last window; every write kept, integrity ok",
            "wal_met": wal_met, "view_met": view_met, "file_met": file_met, "met": wal_met and view_met and file_met}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--writer", required=True)
    for name, default in (("seconds", 180), ("window", 60), ("documents", 20000), ("writers", 4), ("readers", 6),
                          ("views", 4), ("max-requests", 2_000_000)):
        parser.add_argument(f"--{name}", type=int, default=default)
    record_arguments(parser)
    args = parser.parse_args()

    load_start = load_average()
    tmp = tempfile.mkdtemp(prefix="quorvane-wal.")
    db = os.path.join(tmp, "quorvane.db")
    ids = os.path.join(tmp, "ids.txt")
    try:
        subprocess.run([args.writer, "--db", db, "--company", READ_COMPANY, "--documents", str(args.documents),
                        "--batch", "1000", "--seconds", "300", "--ids-out", ids], check=True,
                       stdout=subprocess.DEVNULL, timeout=600)
        subprocess.run([args.writer, "--db", db, "--company", WRITE_COMPANY, "--documents", "0"], check=True,
                       stdout=subprocess.DEVNULL, timeout=60)
        port = free_port()
        proc = start_server(args.server, db, port, tmp)
        try:
            figures = measure(args, port, proc, db, ids)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
    finally:
        if os.environ.get("BENCH_KEEP") == "1":
            print(f"kept {tmp}", file=sys.stderr)
        else:
            shutil.rmtree(tmp, ignore_errors=True)
    figures["load_average_at_start"] = load_start
    figures["load_average_at_end"] = load_average()

    f = figures
    print(f"wal     {f['writers']} writers beside {f['readers']} overlapping readers of {f['read_documents']:,} "
          f"invoices for {f['seconds']} s: -wal largest {f['wal_largest_mib']:.1f} MiB (target < {LARGEST_MIB} MiB; "
          f"by window {f['wal_largest_by_window_mib']}), {f['wal_after_mib']:.1f} MiB {AFTER_S} s after (target <= "
          f"{AFTER_MIB} MiB)")
    print(f"        view p99 first {f['window_seconds']} s {f['view_p99_first_ms']:.2f} ms, last "
          f"{f['view_p99_last_ms']:.2f} ms (target < {VIEW_P99_MS} ms); {f['written']:,} documents written "
          f"({f['writes_per_second']:.0f}/s; by window {f['written_by_window']}; request p99 "
          f"{f['write_run']['p99_ms']:.0f} ms), {f['reads']['reads']:,} reads (p50 {f['reads']['p50_ms']} ms); "
          f"integrity {f['file']['integrity_check']}, numbers gap-free {f['file']['numbers_gap_free']}, every "
          f"counted write kept {f['kept']}  {'PASS' if f['met'] else 'FAIL'}")
    print(f"        load average {load_start} at the start, {figures['load_average_at_end']} at the end")
    save(args, "wal", load_start, figures)
    return 0


if __name__ == "__main__":
    sys.exit(main())
