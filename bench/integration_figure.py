#!/usr/bin/env python3
"""The integration figure (bench/README.md): requests with an API key against the
same requests with a session, and one till's business day pushed whole.

    bench/integration_figure.py --server BIN [--seconds 5] [--warmup 1] [--rounds 3]
                                [--pushes 5000] [--connections 16] [--max-requests N]
                                [--out FILE] [--record FILE --label NAME]

The server is started on 127.0.0.1 over a fresh database, not in single-user
mode, so that every browser request passes the session check. The administrator
logs in and makes one API key of company `bench-integration`. Then:

  relations  `POST /api/v1/relations` with the session (company `bench-session`)
             and `POST /api/v1/integration/relations` with the key, each at 1 and
             at `--connections` connections for `--seconds` (wrk, relations.lua;
             every request a relation of its own), `--rounds` pairs of a session
             run and a key run back to back; the pair with the median ratio
             counts. Targets: the key's requests/s at least 0.5 of the session's
             at the same connections; p50 with the key at one connection under
             5 ms.
  till day   `--pushes` lines of one register and business day pushed with the key
             (`POST /api/v1/integration/pos/transactions`) over `--connections`
             keep-alive connections, each line an external reference of its own;
             the p50 of the first 200 pushes (in the order they were sent) against
             the last 200. Target: last within 1.5 times the first.

Prints one line per figure; `--out` writes the figures as JSON (bench/run merges
them into results.json under "integration"), `--record` adds them to a JSON file
under "integration" and `--label` (run_record.py). Every run is bounded: wrk by
its duration and a request cap per thread, the till day by its count of pushes
and a time-out per request. Exit status 0 when every figure ran, met or not.
"""
import argparse
import http.client
import json
import os
import shutil
import statistics
import subprocess
import tempfile
import threading
import time

from run_record import load_average, record_arguments, save
from slow_readers import free_port, start_server

PASSWORD = "Bench-Pass-1"
KEY_COMPANY = "bench-integration"
SESSION_COMPANY = "bench-session"
RATIO_TARGET = 0.5
ONE_P50_MS = 5.0
GROWTH_TARGET = 1.5
EDGE = 200
BENCH_DIR = os.path.dirname(os.path.abspath(__file__))


def call(port, method, path, body=None, headers=None):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    c.request(method, path, body=json.dumps(body) if body is not None else None,
              headers={"content-type": "application/json", **(headers or {})})
    r = c.getresponse()
    data = r.read()
    c.close()
    if r.status != 200:
        raise SystemExit(f"{method} {path}: {r.status} {data[:200]!r}")
    return json.loads(data)


def wrk(port, path, header, connections, seconds, warmup, max_requests, script="relations.lua", **env_more):
    """One run of `script` (with a warm-up first); `env_more` adds to its environment."""
    threads = min(connections, 4)
    env = dict(os.environ, BENCH_DIR=BENCH_DIR, BENCH_HEADER=header, BENCH_MAX_REQUESTS=str(max_requests),
               **env_more)
    url = f"http://127.0.0.1:{port}{path}"

    def run(length):
        return subprocess.run(["wrk", f"-t{threads}", f"-c{connections}", f"-d{length}s", "--timeout", "30s",
                               "-s", os.path.join(BENCH_DIR, script), url],
                              env=env, capture_output=True, text=True, timeout=length + 60, check=True).stdout

    if warmup > 0:
        run(warmup)
    for line in run(seconds).splitlines():
        if line.startswith("BENCH_JSON "):
            return json.loads(line[len("BENCH_JSON "):])
    raise SystemExit(f"wrk gave no summary for {path}")


def problems(run):
    """Why a wrk run does not count: no requests, the cap, or errors."""
    found = []
    if run["requests"] == 0:
        found.append("no request completed")
    if run["capped"]:
        found.append("request cap reached")
    errors = {k: v for k, v in run["errors"].items() if v}
    if errors:
        found.append("errors " + ", ".join(f"{k}={v}" for k, v in errors.items()))
    return found


def relations(port, sid, key, connections, seconds, warmup, max_requests, rounds):
    """Per connection count, `rounds` pairs of session then key runs, back to back;
    the pair with the median ratio counts (each pair shares the load of its moment)."""
    figures = {}
    for conns in (1, connections):
        pairs = []
        for _ in range(rounds):
            session_run = wrk(port, f"/api/v1/relations?company_id={SESSION_COMPANY}", f"x-session-id: {sid}",
                              conns, seconds, warmup, max_requests)
            key_run = wrk(port, "/api/v1/integration/relations", f"authorization: Bearer {key}", conns, seconds,
                          warmup, max_requests)
            ratio = key_run["rps"] / session_run["rps"] if session_run["rps"] else 0.0
            pairs.append({"connections": conns, "session": session_run, "key": key_run, "ratio": round(ratio, 3)})
        pairs.sort(key=lambda pair: pair["ratio"])
        figures[f"relations_{conns}"] = dict(pairs[len(pairs) // 2], ratios=[pair["ratio"] for pair in pairs])
    one = figures["relations_1"]["key"]
    many = figures[f"relations_{connections}"]
    figures["met"] = (many["ratio"] >= RATIO_TARGET and figures["relations_1"]["ratio"] >= RATIO_TARGET
                      and one["p50_ms"] < ONE_P50_MS
                      and all(f[k]["documents"] == f[k]["requests"] for f in (figures["relations_1"], many)
                              for k in ("session", "key")))
    return figures


def till_day(port, key, pushes, connections):
    """Pushes `pushes` lines of one day; gives (latencies in ms by push number, problems)."""
    taken = [None] * pushes
    problems = []
    next_push = [0]
    lock = threading.Lock()
    headers = {"content-type": "application/json", "authorization": f"Bearer {key}"}

    def worker():
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        while True:
            with lock:
                n = next_push[0]
                next_push[0] += 1
            if n >= pushes:
                break
            body = json.dumps({"register": "till-1", "business_day": "2025-03-14", "external_ref": f"bon-{n:05d}",
                               "description": "Koffie", "quantity": "1", "unit_price": "2.50"})
            start = time.perf_counter()
            c.request("POST", "/api/v1/integration/pos/transactions", body=body, headers=headers)
            r = c.getresponse()
            data = r.read()
            taken[n] = (time.perf_counter() - start) * 1000
            if r.status != 200 or b'"accepted":true' not in data:
                with lock:
                    problems.append(f"push {n}: {r.status} {data[:120]!r}")
        c.close()

    workers = [threading.Thread(target=worker) for _ in range(connections)]
    started = time.perf_counter()
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    seconds = time.perf_counter() - started
    first = statistics.median(taken[:EDGE])
    last = statistics.median(taken[-EDGE:])
    return {"pushes": pushes, "connections": connections, "seconds": round(seconds, 1),
            "pushes_per_second": round(pushes / seconds, 1), "first_p50_ms": round(first, 2),
            "last_p50_ms": round(last, 2), "growth": round(last / first, 2), "problems": problems[:5],
            "refused": len(problems), "met": not problems and last <= GROWTH_TARGET * first}


def with_key_server(server, work):
    """Starts `server` over a fresh database, not in single-user mode, logs the
    administrator in and makes one API key of KEY_COMPANY; returns
    work(port, session id, key), the server stopped and its files gone after."""
    tmp = tempfile.mkdtemp(prefix="quorvane-integration.")
    port = free_port()
    os.environ["QUORVANE_ADMIN_PASSWORD"] = PASSWORD
    proc = start_server(server, os.path.join(tmp, "quorvane.db"), port, tmp, single_user=False)
    try:
        sid = call(port, "POST", "/api/v1/auth/login", {"username": "admin", "password": PASSWORD})["session_id"]
        key = call(port, "POST", "/api/v1/api-keys", {"name": "bench", "company_id": KEY_COMPANY},
                   {"x-session-id": sid})["token"]
        return work(port, sid, key)
    finally:
        proc.terminate()
        proc.wait(timeout=30)
        shutil.rmtree(tmp, ignore_errors=True)


def verdict(met):
    return "PASS" if met else "FAIL"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--seconds", type=int, default=5)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--pushes", type=int, default=5000)
    parser.add_argument("--connections", type=int, default=16)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--max-requests", type=int, default=2_000_000)
    record_arguments(parser)
    args = parser.parse_args()

    load_start = load_average()

    def work(port, sid, key):
        figures = relations(port, sid, key, args.connections, args.seconds, args.warmup, args.max_requests,
                            args.rounds)
        figures["till_day"] = till_day(port, key, args.pushes, args.connections)
        return figures

    figures = with_key_server(args.server, work)

    for name in ("relations_1", f"relations_{args.connections}"):
        f = figures[name]
        print(f"integration relations at {f['connections']:>2} connections: key {f['key']['rps']:.0f}/s "
              f"(p50 {f['key']['p50_ms']:.2f} ms, p99 {f['key']['p99_ms']:.2f} ms), session "
              f"{f['session']['rps']:.0f}/s (p50 {f['session']['p50_ms']:.2f} ms), ratio {f['ratio']:.2f}, "
              f"median of {len(f['ratios'])} (target >= {RATIO_TARGET})")
    print(f"integration relations: key p50 at one connection {figures['relations_1']['key']['p50_ms']:.2f} ms "
          f"(target < {ONE_P50_MS} ms)  {verdict(figures['met'])}")
    day = figures["till_day"]
    print(f"integration till day of {day['pushes']} pushes over {day['connections']} connections: "
          f"{day['seconds']} s, p50 first {EDGE} {day['first_p50_ms']:.2f} ms, last {EDGE} {day['last_p50_ms']:.2f} ms, "
          f"x{day['growth']:.2f} (target <= {GROWTH_TARGET}), {day['refused']} refused  {verdict(day['met'])}")
    save(args, "integration", load_start, figures)


if __name__ == "__main__":
    main()
