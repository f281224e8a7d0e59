#!/usr/bin/env python3
"""The body figure (bench/README.md): what the server's processors spend on reading
request bodies, against the bench's bare responder reading the same bodies.

    bench/body_figure.py --server BIN --responder BIN [--seconds 5] [--warmup 1]
                         [--rounds 3] [--connections 16] [--max-requests N]
                         [--cases read,dropped] [--out FILE] [--record FILE --label NAME]

The server is started on 127.0.0.1 over a fresh database in single-user mode,
the responder (reference_responder) beside it. Each case sends bodies of 2 MiB
(the largest a route takes) over and over on keep-alive connections (wrk,
body.lua), at 1 and at `--connections` connections:

  read     `POST /api/v1/branding/logo` (a PNG logo; the route reads the body and
           stores it)
  dropped  `GET /api/v1/health` with the body (no route reads it: it is dropped
           before the next request)

The same requests go to the responder, which reads each body with plain reads
into a 64 KiB buffer and drops it. A run's figure is the body bytes taken per
second of the process's processor time (user and system, from /proc/PID/stat)
over the measured run; `--rounds` pairs of a server run and a responder run back
to back, the pair with the median ratio counts. Target: the server's MiB per
CPU-second at least 0.5 of the responder's, for both cases at both connection
counts.

Prints one line per figure; `--out` writes the figures as JSON (bench/run merges
them into results.json under "bodies"), `--record` adds them to a JSON file under
"bodies" and `--label` (run_record.py). Every run is bounded by its duration and
a request cap per wrk thread. Exit status 0 when every figure ran, met or not.
"""
import argparse
import json
import os
import shutil
import subprocess
import tempfile
import time

from run_record import load_average, record_arguments, save
from slow_readers import free_port, start_server

BODY_BYTES = 2 * 1024 * 1024
RATIO_TARGET = 0.5
BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
CASES = {
    "read": {"method": "POST", "path": "/api/v1/branding/logo", "type": "image/png"},
    "dropped": {"method": "GET", "path": "/api/v1/health", "type": "application/octet-stream"},
}
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User and system time of the process so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def wrk(port, case, connections, seconds, max_requests, pid):
    """One run; gives wrk's summary with the process's processor time during it."""
    env = dict(os.environ, BENCH_DIR=BENCH_DIR, BENCH_MAX_REQUESTS=str(max_requests),
               BENCH_BODY_BYTES=str(BODY_BYTES), BENCH_BODY_METHOD=case["method"], BENCH_BODY_TYPE=case["type"])
    threads = min(connections, max(1, (os.cpu_count() or 2) // 2))
    before = cpu_seconds(pid)
    out = subprocess.run(["wrk", f"-t{threads}", f"-c{connections}", f"-d{seconds}s", "--timeout", "30s",
                          "-s", os.path.join(BENCH_DIR, "body.lua"), f"http://127.0.0.1:{port}{case['path']}"],
                         env=env, capture_output=True, text=True, timeout=seconds + 60, check=True).stdout
    cpu = cpu_seconds(pid) - before
    for line in out.splitlines():
        if line.startswith("BENCH_JSON "):
            run = json.loads(line[len("BENCH_JSON "):])
            mib = run["requests"] * BODY_BYTES / 2**20
            run.update(cpu_seconds=round(cpu, 2), mib=round(mib, 1),
                       mib_per_cpu_second=round(mib / cpu, 1) if cpu > 0 else 0.0,
                       cpu_ms_per_mib=round(1000 * cpu / mib, 3) if mib > 0 else 0.0)
            return run
    raise SystemExit(f"wrk gave no summary for {case['path']}")


def measure(server, responder, case, connections, args):
    """`rounds` pairs of a server run and a responder run; the median pair."""
    pairs = []
    for _ in range(args.rounds):
        runs = {}
        for name, (port, pid) in (("server", server), ("responder", responder)):
            if args.warmup > 0:
                wrk(port, case, connections, args.warmup, args.max_requests, pid)
            runs[name] = wrk(port, case, connections, args.seconds, args.max_requests, pid)
        theirs = runs["responder"]["mib_per_cpu_second"]
        ratio = runs["server"]["mib_per_cpu_second"] / theirs if theirs else 0.0
        pairs.append(dict(runs, connections=connections, ratio=round(ratio, 3)))
    pairs.sort(key=lambda pair: pair["ratio"])
    middle = pairs[len(pairs) // 2]
    failed = sum(run[k]["errors"]["status"] + run[k]["errors"]["read"] + run[k]["errors"]["write"]
                 for run in pairs for k in ("server", "responder"))
    return dict(middle, ratios=[pair["ratio"] for pair in pairs], errors=failed,
                met=middle["ratio"] >= RATIO_TARGET and failed == 0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--responder", required=True)
    parser.add_argument("--seconds", type=int, default=5)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--connections", type=int, default=16)
    parser.add_argument("--max-requests", type=int, default=2_000_000)
    parser.add_argument("--cases", default=",".join(CASES), help="the cases to run, of " + ", ".join(CASES))
    record_arguments(parser)
    args = parser.parse_args()

    load_start = load_average()
    tmp = tempfile.mkdtemp(prefix="quorvane-bodies.")
    server_port, responder_port = free_port(), free_port()
    server = start_server(args.server, os.path.join(tmp, "quorvane.db"), server_port, tmp)
    responder = subprocess.Popen([args.responder, str(responder_port)], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
    try:
        time.sleep(0.5)
        figures = {}
        for name in args.cases.split(","):
            case = CASES[name]
            for connections in (1, args.connections):
                figure = measure((server_port, server.pid), (responder_port, responder.pid), case, connections,
                                 args)
                figures[f"{name}_{connections}"] = figure
                print(f"bodies {name:7} {connections:2} connection(s): server {figure['server']['cpu_ms_per_mib']} "
                      f"ms CPU per MiB ({figure['server']['mib_per_cpu_second']} MiB per CPU-second), responder "
                      f"{figure['responder']['cpu_ms_per_mib']} ms ({figure['responder']['mib_per_cpu_second']}); "
                      f"ratio {figure['ratio']} (target >= {RATIO_TARGET}, rounds {figure['ratios']}) "
                      f"{'PASS' if figure['met'] else 'FAIL'}", flush=True)
        figures["met"] = all(figure["met"] for figure in figures.values())
    finally:
        for proc in (server, responder):
            proc.terminate()
            proc.wait(timeout=30)
        shutil.rmtree(tmp, ignore_errors=True)
    save(args, "bodies", load_start, figures)


if __name__ == "__main__":
    main()
