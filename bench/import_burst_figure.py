#!/usr/bin/env python3
"""The import burst figure (bench/README.md): the server's own memory while many
large bank statements arrive at once, far more than its bodies' budget holds.

    bench/import_burst_figure.py --server BIN [--imports 300] [--body-mib 1.3]
                                 [--out FILE] [--record FILE --label NAME]

The server is started on 127.0.0.1 over a fresh database in single-user mode.
`--imports` clients each post an MT940 statement of about `--body-mib` MiB (every
entry of its own) to `POST /api/v1/bankimport` at once, each sending its whole
request at once, and read the answer. The server's own memory (RssAnon) is sampled
every 5 ms from before the first request until the last answer. Printed: the peak
of RssAnon, and the answers by status, with how many 503 carried `Retry-After`.
Target: the peak within the bodies' budget (64 MiB), the writer's page cache
(64 MiB) and 100 MiB, that is 228 MiB; no answer but 200, or 503 with
`Retry-After` (never a 400 for a body that came too late, nor a 500).

`--out` writes the figures as JSON, `--record` adds them to a JSON file under
"import_burst" and `--label` (run_record.py). Every run is bounded: by its
imports, and a time-out of 300 s per request. Exit status 0 when the run ran.
"""
import argparse
import http.client
import json
import os
import shutil
import tempfile
import threading

from imports_figure import COMPANY
from process_memory import MemorySampler
from run_record import load_average, record_arguments, save
from slow_readers import free_port, start_server

PEAK_TARGET_MIB = 228


def statement(k, body_bytes):
    """An MT940 statement of about `body_bytes` as its JSON upload; every entry of its own."""
    out, size, i = [":20:BURST", ":25:NL91ABNA0417164300", ":28C:1/1", ":60F:C250101EUR1000,00"], 100, 0
    while size < body_bytes:
        month, day = 1 + i % 12, 1 + i % 28
        for line in (f":61:25{month:02d}{day:02d}{month:02d}{day:02d}C{40 + i % 600},{i % 100:02d}NTRFNONREF",
                     f":86:/EREF/{i:06d}/REMI/B{k:03d} FACTUUR 2025-{1 + i % 9999:04d}"):
            out.append(line)
            size += len(line) + 1
        i += 1
    out.append(":62F:C251231EUR1000,00")
    body = json.dumps({"company_id": COMPANY, "content": "\n".join(out) + "\n", "filename": f"burst-{k}.sta"})
    return body.encode(), i


def burst(port, bodies):
    """Each body posted at once on a connection of its own: the answers'
    (status, Retry-After, first bytes of the body)."""
    answers, lock, ready = [], threading.Lock(), threading.Barrier(len(bodies))

    def importer(body):
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=300)
        try:
            try:
                conn.connect()
            finally:
                ready.wait(timeout=300)  # all connected (or failed) before any sends
            conn.request("POST", "/api/v1/bankimport", body=body, headers={"content-type": "application/json"})
            r = conn.getresponse()
            answer = (r.status, r.getheader("retry-after"), r.read()[:120].decode(errors="replace"))
        except (OSError, threading.BrokenBarrierError) as e:
            answer = (0, None, f"{type(e).__name__}: {e}")
        finally:
            conn.close()
        with lock:
            answers.append(answer)

    threads = [threading.Thread(target=importer, args=(body,)) for body in bodies]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return answers


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--imports", type=int, default=300)
    parser.add_argument("--body-mib", type=float, default=1.3)
    record_arguments(parser)
    args = parser.parse_args()
    load_start = load_average()
    tmp = tempfile.mkdtemp(prefix="quorvane-burst.")
    port = free_port()
    proc = start_server(args.server, os.path.join(tmp, "quorvane.db"), port, tmp)
    try:
        made = [statement(k, int(args.body_mib * 2**20)) for k in range(args.imports)]
        bodies = [body for body, _ in made]
        with MemorySampler(proc.pid) as sampler:
            answers = burst(port, bodies)
    finally:
        proc.terminate()
        proc.wait(timeout=60)
        shutil.rmtree(tmp, ignore_errors=True)
    statuses = {}
    for status, retry_after, text in answers:
        key = f"{status} {text}" if status not in (200, 503) else str(status)
        if status == 503 and retry_after is None:
            key = "503 without Retry-After"
        statuses[key] = statuses.get(key, 0) + 1
    peak = sampler.peaks["RssAnon"]
    others = sum(n for key, n in statuses.items() if key not in ("200", "503"))
    figures = {"imports": args.imports, "entries": made[0][1], "body_bytes": len(bodies[0]),
               "rss_anon_peak_mib": peak, "vm_rss_peak_mib": sampler.peaks["VmRSS"], "statuses": statuses,
               "answers_not_200_or_503": others, "met": others == 0 and peak <= PEAK_TARGET_MIB}
    print(f"import burst: {args.imports} statements of {len(bodies[0]) / 2**20:.2f} MiB ({made[0][1]} entries) at once: "
          f"own memory (RssAnon) peak {peak:.1f} MiB (target ≤ {PEAK_TARGET_MIB}); "
          f"statuses {json.dumps(statuses, sort_keys=True)} {'PASS' if figures['met'] else 'FAIL'}", flush=True)
    save(args, "import_burst", load_start, figures)


if __name__ == "__main__":
    main()
