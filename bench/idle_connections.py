#!/usr/bin/env python3
"""Many connections that hold a place at the connection cap without being
served: what a new client gets meanwhile.

    bench/idle_connections.py --server BIN [--case idle|head|body|reader|trickle]... [--connections 2100]
                              [--every 2] [--seconds 30] [--early 12] [--procs 4] [--nofile SOFT[:HARD]]
                              [--out FILE --label NAME]

For each case the server is started on 127.0.0.1 over a fresh database (not in
single-user mode), with `--nofile` its limit on open descriptors (soft, and
hard when given; the hard one stays as it is otherwise), and the lines of its
log that tell of descriptors (its connection cap, accept errors, connections cut
for want of a descriptor) are counted. Then `--connections` connections (from `--procs` client
processes) are opened and kept: `idle` sends nothing; `head` sends a request head
one byte every `--every` seconds; `body` sends a complete head of
`POST /api/v1/auth/login` declaring a small body, then the body one byte every
`--every` seconds. `reader` asks for a 50 MB static file (written into the
server's static directory, a temporary one) and then reads nothing; `trickle`
asks for it and then reads 16 KiB every 40 s. A connection that the server
closes, or answers, is opened again a second later, so that the load is renewed
as an attacker would. (A reader sees no close while the reply it leaves unread is
before the server's FIN, so its process looks for the server's side of each of
its connections in /proc/net/tcp once a second, and takes a connection whose
server side is no longer established as closed.) Once they are all open, a new
client opens a connection of its own every 50 ms for `--seconds` seconds and asks
for `GET /api/v1/health` (time-out 10 s).

Printed per case: the new clients' answers (200, 503, other, failed), their time
from connecting to the whole answer (p50, p99, max), how many attacking
connections were open at the start and how many were opened again while the new
clients were measured, when (from the start of the measuring) the first new client
was answered 200 and the last was not, the server's VmRSS at the end and its log
lines of descriptors (`descriptor_log`); and the
same figures of the new clients split into the first `--early` seconds and the
rest. Target: every new client 200 with p99 under 1 s; in `reader` and `trickle`,
every new client after the first `--early` seconds (the server judges a reply slow once it has written it for 10 s).
With `--out`, the figures go into that JSON file under "idle_connections".
Exit status 0 when every case ran, whatever the figures.
"""
import argparse
import asyncio
import contextlib
import multiprocessing
import os
import re
import resource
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
LARGE_FILE = "large.bin"
LARGE_BYTES = 50_000_000
LARGE_GET = f"GET /{LARGE_FILE} HTTP/1.1\r\nHost: x\r\n\r\n".encode()
TRICKLE_BYTES = 16384
TRICKLE_EVERY_S = 40
READING = ("reader", "trickle")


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


class ServerSide:
    """The client ports of the connections to `port` whose server side is still
    established, as /proc/net/tcp shows them, refreshed once a second."""

    def __init__(self, port):
        self.port, self.ports, self.at = port, set(), 0.0

    def refresh(self):
        at, ports = time.monotonic(), set()
        with open("/proc/net/tcp") as f:
            next(f)
            for line in f:
                local, remote, state = line.split()[1:4]
                if state == "01" and int(local.rsplit(":", 1)[1], 16) == self.port:
                    ports.add(int(remote.rsplit(":", 1)[1], 16))
        self.ports, self.at = ports, at

    async def watch(self, stop_at):
        while time.monotonic() < stop_at:
            self.refresh()
            await asyncio.sleep(1)

    def let_go(self, client_port, opened_at):
        # Only a view taken a while after the connection was opened tells.
        return self.at > opened_at + 1 and client_port not in self.ports


async def read_some(loop, sock, count):
    """Reads `count` bytes of the reply; False when the server closed first."""
    while count > 0:
        data = await asyncio.wait_for(loop.sock_recv(sock, count), 10)
        if not data:
            return False
        count -= len(data)
    return True


async def read_slowly(port, case, stop_at, opened, server_side):
    """One attacking place that asks for the large file and reads nothing of it
    (`reader`) or 16 KiB every 40 s (`trickle`); opened again when the server lets go."""
    loop = asyncio.get_running_loop()
    while time.monotonic() < stop_at:
        sock = socket.socket()
        sock.setblocking(False)
        try:
            await loop.sock_connect(sock, ("127.0.0.1", port))
            await loop.sock_sendall(sock, LARGE_GET)
        except OSError:
            sock.close()
            await asyncio.sleep(0.1)
            continue
        opened[0] += 1
        client_port, opened_at = sock.getsockname()[1], time.monotonic()
        next_read = opened_at + TRICKLE_EVERY_S
        with contextlib.suppress(OSError, asyncio.TimeoutError):
            while time.monotonic() < stop_at and not server_side.let_go(client_port, opened_at):
                await asyncio.sleep(1)
                if case == "trickle" and time.monotonic() >= next_read:
                    if not await read_some(loop, sock, TRICKLE_BYTES):
                        break
                    next_read += TRICKLE_EVERY_S
        sock.close()
        await asyncio.sleep(1)  # opened again a second later


def attacker(port, case, count, every, stop_at, ready, opens, index):
    """`count` attacking places; how often they were opened goes to `opens[index]`."""

    async def publish(opened):
        while time.monotonic() < stop_at:
            opens[index] = opened[0]
            await asyncio.sleep(0.2)

    async def run():
        opened = [0]
        if case in READING:
            server_side = ServerSide(port)
            watch = asyncio.create_task(server_side.watch(stop_at))
            tasks = [asyncio.create_task(read_slowly(port, case, stop_at, opened, server_side)) for _ in range(count)]
            tasks.append(watch)
        else:
            tasks = [asyncio.create_task(hold_one(port, case, every, stop_at, opened)) for _ in range(count)]
        while opened[0] < count and time.monotonic() < stop_at:
            await asyncio.sleep(0.1)
        ready.put(opened[0])
        await asyncio.gather(publish(opened), *tasks)

    asyncio.run(run())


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


def descriptor_limit(nofile):
    """What sets the server's limit on open descriptors before it starts, from
    SOFT or SOFT:HARD; None for none."""
    if not nofile:
        return None
    soft, _, hard = nofile.partition(":")

    def set_limit():
        _, current_hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (int(soft), int(hard) if hard else current_hard))

    return set_limit


# The server's log lines about descriptors, by what they begin with after the target.
DESCRIPTOR_LINES = {"cap": "connection cap ", "accept_errors": "accept error: ",
                    "cut_for_descriptors": "no descriptor for a new connection"}


def descriptor_log(tmp):
    with open(os.path.join(tmp, "server.log"), errors="replace") as f:
        text = re.sub(r"\x1b\[[0-9;]*m", "", f.read())  # without its colours
    found = {key: [line for line in text.splitlines() if marker in line] for key, marker in DESCRIPTOR_LINES.items()}
    return {"cap": found["cap"][0].split("quorvane: ", 1)[-1] if found["cap"] else None,
            "accept_errors": len(found["accept_errors"]), "cut_for_descriptors": len(found["cut_for_descriptors"])}


def write_large_file(tmp):
    static = os.path.join(tmp, "static")
    os.makedirs(static, exist_ok=True)
    with open(os.path.join(static, LARGE_FILE), "wb") as f:
        f.write(os.urandom(1 << 20) * (LARGE_BYTES >> 20) + os.urandom(LARGE_BYTES % (1 << 20)))


def summary(probes):
    """The new clients' outcomes and times (from connecting to the whole answer)."""
    outcomes = {}
    for outcome, _, _ in probes:
        outcomes[outcome] = outcomes.get(outcome, 0) + 1
    times = [t for _, t, _ in probes]
    return {"new_clients": len(probes), "outcomes": outcomes,
            "seconds": {"p50": round(percentile(times, 0.5), 3), "p99": round(percentile(times, 0.99), 3),
                        "max": round(max(times, default=0), 3)}}


def described(figure):
    if not figure["new_clients"]:
        return "no new clients"
    s = figure["seconds"]
    return (f"{figure['new_clients']} new clients: {figure['outcomes']}; p50 {s['p50'] * 1000:.1f} ms, "
            f"p99 {s['p99'] * 1000:.1f} ms, max {s['max'] * 1000:.1f} ms")


def run_case(args, case):
    tmp = tempfile.mkdtemp(prefix="quorvane-idle-")
    port = free_port()
    if case in READING:
        write_large_file(tmp)
    proc = start_server(args.server, os.path.join(tmp, "bench.db"), port, tmp, single_user=False,
                        preexec_fn=descriptor_limit(args.nofile))
    try:
        time.sleep(1)
        before = memory_mib(proc.pid, "VmRSS")
        ready, opens = multiprocessing.Queue(), multiprocessing.Array("l", args.procs)
        share = [args.connections // args.procs + (1 if i < args.connections % args.procs else 0)
                 for i in range(args.procs)]
        stop_at = time.monotonic() + 60 + args.seconds
        procs = [multiprocessing.Process(target=attacker, args=(port, case, n, args.every, stop_at, ready, opens, i))
                 for i, n in enumerate(share)]
        for p in procs:
            p.start()
        open_at_start = sum(ready.get() for _ in procs)
        time.sleep(args.every + 1)  # every connection has begun to trickle
        opens_before = sum(opens)
        probes = []
        began = time.monotonic()
        while time.monotonic() < began + args.seconds:
            at = time.monotonic() - began
            probes.append((*new_client(port), at))
            time.sleep(0.05)
        rss = memory_mib(proc.pid, "VmRSS")
        opened_again = sum(opens) - opens_before
        for p in procs:
            p.terminate()
        for p in procs:
            p.join()
    finally:
        proc.terminate()
        proc.wait()
        descriptors = descriptor_log(tmp)
        shutil.rmtree(tmp, ignore_errors=True)

    early = summary([p for p in probes if p[2] < args.early])
    late = summary([p for p in probes if p[2] >= args.early])
    refused = [round(at, 1) for outcome, _, at in probes if outcome != "200"]
    answered = [round(at, 1) for outcome, _, at in probes if outcome == "200"]
    figure = {
        "connections": args.connections, "every_seconds": args.every, "open_at_start": open_at_start,
        "opened_again_while_measured": opened_again,
        "first_answered_at_s": min(answered, default=None), "last_refused_at_s": max(refused, default=None),
        **summary(probes), f"first_{args.early:g}s": early, f"after_{args.early:g}s": late,
        "rss_mib": {"before": round(before, 1), "end": round(rss, 1)},
        "nofile": args.nofile, "descriptor_log": descriptors,
    }
    judged = late if case in READING else figure
    verdict = {"every_new_client_200": judged["outcomes"].get("200", 0) == judged["new_clients"] > 0,
               "p99_under_1_s": judged["seconds"]["p99"] < P99_LIMIT_S}
    figure["targets_met"] = verdict
    when = (f", the first answered at {min(answered)} s" if answered else "") + (
        f", the last refused at {max(refused)} s" if refused else "")
    print(f"{case}: {open_at_start} of {args.connections} connections open, {opened_again} opened again while "
          f"measured; {described(figure)}{when}; RSS {before:.0f} -> {rss:.0f} MiB; "
          f"{'PASS' if all(verdict.values()) else 'FAIL'} {[k for k, v in verdict.items() if not v]}\n"
          f"  descriptors (--nofile {args.nofile}): {descriptors}\n"
          f"  first {args.early:g} s: {described(early)}\n  after {args.early:g} s: {described(late)}", flush=True)
    return figure


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--server", required=True)
    parser.add_argument("--case", action="append", choices=["idle", "head", "body", *READING])
    parser.add_argument("--connections", type=int, default=2100)
    parser.add_argument("--every", type=float, default=2)
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--early", type=float, default=12, help="seconds of new clients counted apart at the start")
    parser.add_argument("--procs", type=int, default=4, help="attacking client processes")
    parser.add_argument("--nofile", help="the server's descriptor limit, SOFT or SOFT:HARD")
    parser.add_argument("--label", default="run", help="the key of this run in --out")
    parser.add_argument("--out")
    args = parser.parse_args()
    load_start = load_average()
    figures = {case: run_case(args, case) for case in args.case or ["idle", "head", "body"]}
    if args.out:
        record(args.out, "idle_connections", args.label, args.server, load_start, figures)


if __name__ == "__main__":
    main()
