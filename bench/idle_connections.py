#!/usr/bin/env python3
"""Many connections that hold a place at the connection cap without being
served: what a new client gets meanwhile.

    bench/idle_connections.py --server BIN [--case idle|head|body]... [--connections 2100]
                              [--every 2] [--seconds 30] [--procs 4] [--out FILE --label NAME]

For each case the server is started on 127.0.0.1 over a fresh database (not in
single-user mode). Then `--connections` connections (from `--procs` client
processes) are opened and kept: `idle` sends nothing; `head` sends a request head
one byte every `--every` seconds; `body` sends a complete head of
`POST /api/v1/auth/login` declaring a small body, then the body one byte every
`--every` seconds. A connection that the server closes, or answers, is opened
again a second later, so that the load is renewed as an attacker would. Once they are
all open, a new client opens a connection of its own every 50 ms for `--seconds`
seconds and asks for `GET /api/v1/health` (time-out 10 s).

Printed per case: the new clients' answers (200, 503, other, failed), their time
from connecting to the whole answer (p50, p99, max), how many attacking
connections were open at the start and how many were opened again, and the
server's VmRSS at the end. Target: every new client 200 with p99 under 1 s.
With `--out`, the figures go into that JSON file under "idle_connections".
Exit status 0 when every case ran, whatever the figures.
"""
import argparse
import asyncio
import multiprocessing
import os
import shutil
import socket
import tempfile
import time

from run_record import load_average, record
from slow_readers import free_port, percentile, start_server
from withheld_bodies import memory_mib

P99_LIMIT_S = 1.0
HEAD = b"GET /api/v1/health HTTP/1.1\r\nHost: x\r\n\r\n"
BODY = b'{"username":"nobody","password":"wrong-password"}'
BODY_HEAD = (b"POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
             b"Content-Length: " + str(len(BODY)).encode() + b"\r\n\r\n")


async def hold_one(port, case, every, stop_at, opened):
    """One attacking place: open, trickle, and open again when the server lets go."""
    while time.monotonic() < stop_at:
        try:
            reader, writer = await asyncio.open_connection("127.0.0.1", port)
        except OSError:
            await asyncio.sleep(0.1)
            continue
        opened[0] += 1
        trickle = {"idle": b"", "head": HEAD, "body": BODY}[case]
        try:
            if case == "body":
                writer.write(BODY_HEAD)
                await writer.drain()
            closed = asyncio.ensure_future(reader.read(65536))
            for at in range(len(trickle) or 1_000_000):
                done, _ = await asyncio.wait([closed], timeout=every)
                if done or time.monotonic() >= stop_at:
                    break
                if trickle:
                    writer.write(trickle[at:at + 1])
                    await writer.drain()
            closed.cancel()
        except OSError:
            pass
        finally:
            writer.close()
        await asyncio.sleep(1)  # opened again a second later


def attacker(port, case, count, every, stop_at, ready, results):
    async def run():
        opened = [0]
        tasks = [asyncio.create_task(hold_one(port, case, every, stop_at, opened)) for _ in range(count)]
        while opened[0] < count and time.monotonic() < stop_at:
            await asyncio.sleep(0.1)
        ready.put(opened[0])
        await asyncio.gather(*tasks)
        return opened[0]

    results.put(asyncio.run(run()))


def new_client(port):
    """One new client's health request: (outcome, seconds)."""
    started = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
            s.settimeout(10)
            s.sendall(b"GET /api/v1/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            reply = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                reply += chunk
    except OSError as e:
        return type(e).__name__, time.monotonic() - started
    status = reply.split(b" ", 2)[1].decode() if reply.startswith(b"HTTP/1.1 ") else "garbled"
    return status, time.monotonic() - started


def run_case(args, case):
    tmp = tempfile.mkdtemp(prefix="quorvane-idle-")
    port = free_port()
    proc = start_server(args.server, os.path.join(tmp, "bench.db"), port, tmp, single_user=False)
    try:
        time.sleep(1)
        before = memory_mib(proc.pid, "VmRSS")
        ready, results = multiprocessing.Queue(), multiprocessing.Queue()
        share = [args.connections // args.procs + (1 if i < args.connections % args.procs else 0)
                 for i in range(args.procs)]
        stop_at = time.monotonic() + 60 + args.seconds
        procs = [multiprocessing.Process(target=attacker, args=(port, case, n, args.every, stop_at, ready, results))
                 for n in share]
        for p in procs:
            p.start()
        open_at_start = sum(ready.get() for _ in procs)
        time.sleep(args.every + 1)  # every connection has begun to trickle
        probes = []
        until = time.monotonic() + args.seconds
        while time.monotonic() < until:
            probes.append(new_client(port))
            time.sleep(0.05)
        rss = memory_mib(proc.pid, "VmRSS")
        for p in procs:
            p.terminate()
        for p in procs:
            p.join()
    finally:
        proc.terminate()
        proc.wait()
        shutil.rmtree(tmp, ignore_errors=True)

    outcomes = {}
    for outcome, _ in probes:
        outcomes[outcome] = outcomes.get(outcome, 0) + 1
    times = [t for _, t in probes]
    ok = [t for o, t in probes if o == "200"]
    figure = {
        "connections": args.connections, "every_seconds": args.every, "open_at_start": open_at_start,
        "new_clients": len(probes), "outcomes": outcomes,
        "seconds": {"p50": round(percentile(times, 0.5), 3), "p99": round(percentile(times, 0.99), 3),
                    "max": round(max(times, default=0), 3)},
        "rss_mib": {"before": round(before, 1), "end": round(rss, 1)},
    }
    verdict = {"every_new_client_200": len(ok) == len(probes) and len(probes) > 0,
               "p99_under_1_s": figure["seconds"]["p99"] < P99_LIMIT_S}
    figure["targets_met"] = verdict
    print(f"{case}: {open_at_start} of {args.connections} connections open; {len(probes)} new clients: {outcomes}; "
          f"p50 {figure['seconds']['p50'] * 1000:.1f} ms, p99 {figure['seconds']['p99'] * 1000:.1f} ms, "
          f"max {figure['seconds']['max'] * 1000:.1f} ms; RSS {before:.0f} -> {rss:.0f} MiB; "
          f"{'PASS' if all(verdict.values()) else 'FAIL'} {[k for k, v in verdict.items() if not v]}", flush=True)
    return figure


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--server", required=True)
    parser.add_argument("--case", action="append", choices=["idle", "head", "body"])
    parser.add_argument("--connections", type=int, default=2100)
    parser.add_argument("--every", type=float, default=2)
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--procs", type=int, default=4, help="attacking client processes")
    parser.add_argument("--label", default="run", help="the key of this run in --out")
    parser.add_argument("--out")
    args = parser.parse_args()
    load_start = load_average()
    figures = {case: run_case(args, case) for case in args.case or ["idle", "head", "body"]}
    if args.out:
        record(args.out, "idle_connections", args.label, args.server, load_start, figures)


if __name__ == "__main__":
    main()
