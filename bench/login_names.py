#!/usr/bin/env python3
"""What the names of failed logins cost the server's memory.

    bench/login_names.py --server BIN [--case long|distinct]... [--long-logins 40]
                         [--long-clients 4] [--names 500000] [--procs 4] [--window 16]
                         [--after 60] [--out FILE --label NAME]

For each case the server is started on 127.0.0.1 over a fresh database (not in
single-user mode; the administrator's password is set), warmed up, and its VmRSS
is read. Every login of the load names a user that does not exist, with a wrong
password, and must be answered 401 `error.auth_failed`: a name no user has is
refused without a password check, so each login costs the server a lookup and
the login limiter's record of the name, nothing more.

Cases:
  long      `--long-logins` logins (from `--long-clients` clients at once), each
            with a name of its own as long as the login route's body limit
            (2 MiB) allows. VmRSS is read right after the last answer and again
            `--after` seconds later. Target: both within 20 MiB of before.
  distinct  `--names` logins with distinct short names, from `--procs` client
            processes, one keep-alive connection each with `--window` requests in
            flight. The limiter is the only thing that grows with the names, so
            the growth of VmRSS across the run is its memory. Target: under 64 MiB.

Printed per case: the answers (expected, other), the time taken, VmRSS before and
after (and `--after` seconds later for `long`), VmHWM, and the verdict. With
`--out`, the figures go into that JSON file under "login_names" (other keys are
kept). Exit status 0 when every case ran, whatever the figures.
"""
import argparse
import json
import multiprocessing
import os
import shutil
import socket
import tempfile
import threading
import time

from run_record import load_average, record
from slow_readers import free_port, start_server
from withheld_bodies import memory_mib, post

PASSWORD = "Bench-Pass-1"
LOGIN = "/api/v1/auth/login"
BODY_LIMIT = 2_097_152  # records::max_body_bytes
LONG_WITHIN_MIB = 20
DISTINCT_UNDER_MIB = 64
REFUSED = b'{"error_key":"error.auth_failed"}'


def login_body(name, password="wrong-pass"):
    return json.dumps({"username": name, "password": password}, separators=(",", ":")).encode()


def long_name(index):
    """A name of its own for `index` that fills the body to the limit exactly."""
    prefix = f"bench-long-{index:04d}-"
    room = BODY_LIMIT - len(login_body(""))
    return prefix + "n" * (room - len(prefix))


def request(body):
    return (f"POST {LOGIN} HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
            f"Content-Length: {len(body)}\r\n\r\n").encode() + body


class Connection:
    """A keep-alive connection that sends requests in batches and reads their
    answers in order."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=120)
        self.buffer = b""

    def exchange(self, requests):
        self.sock.sendall(b"".join(requests))
        return [self.reply() for _ in requests]

    def reply(self):
        while b"\r\n\r\n" not in self.buffer:
            self.receive()
        head, _, self.buffer = self.buffer.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        length = 0
        for line in lines[1:]:
            name, _, value = line.partition(":")
            if name.strip().lower() == "content-length":
                length = int(value)
        while len(self.buffer) < length:
            self.receive()
        body, self.buffer = self.buffer[:length], self.buffer[length:]
        return int(lines[0].split()[1]), body

    def receive(self):
        data = self.sock.recv(1 << 16)
        if not data:
            raise ConnectionError("closed by the server")
        self.buffer += data

    def close(self):
        self.sock.close()


def tally(replies):
    expected = sum(1 for status, body in replies if status == 401 and body == REFUSED)
    others = sorted({status for status, body in replies if not (status == 401 and body == REFUSED)})
    return expected, len(replies) - expected, others


def long_client(port, indexes, out):
    conn = Connection(port)
    try:
        out.extend(conn.exchange([request(login_body(long_name(i)))])[0] for i in indexes)
    finally:
        conn.close()


def run_long(args, port, pid):
    long_client(port, [args.long_logins], [])  # warm-up: one long name of its own
    time.sleep(1)
    before = memory_mib(pid, "VmRSS")
    replies = []
    clients = [threading.Thread(target=long_client, args=(port, range(i, args.long_logins, args.long_clients), replies))
               for i in range(args.long_clients)]
    started = time.monotonic()
    for t in clients:
        t.start()
    for t in clients:
        t.join()
    took = time.monotonic() - started
    right_after = memory_mib(pid, "VmRSS")
    time.sleep(args.after)
    later = memory_mib(pid, "VmRSS")
    expected, other, statuses = tally(replies)
    figure = {"logins": args.long_logins, "clients": args.long_clients, "name_bytes": len(long_name(0)),
              "seconds": round(took, 1), "expected": expected, "other": other, "other_statuses": statuses,
              "rss_mib": {"before": round(before, 1), "right_after": round(right_after, 1),
                          f"after_{args.after:g}s": round(later, 1), "peak": round(memory_mib(pid, "VmHWM"), 1)}}
    verdict = {"answers_expected": other == 0,
               "right_after_within_20_mib": right_after - before <= LONG_WITHIN_MIB,
               "later_within_20_mib": later - before <= LONG_WITHIN_MIB}
    line = (f"long: {args.long_logins} logins x {figure['name_bytes']:,}-byte names from {args.long_clients} clients, "
            f"{took:.1f} s: expected {expected}, other {other} {statuses}; RSS before {before:.0f} MiB, right after "
            f"{right_after:.0f} MiB, {args.after:g} s later {later:.0f} MiB")
    return figure, verdict, line


def distinct_client(port, names, window, out):
    conn = Connection(port)
    replies = []
    try:
        for at in range(0, len(names), window):
            replies.extend(conn.exchange([request(login_body(name)) for name in names[at:at + window]]))
    finally:
        conn.close()
    out.put(tally(replies))


def distinct_names(prefix, count, procs, window, port):
    out = multiprocessing.Queue()
    shards = [multiprocessing.Process(target=distinct_client,
                                      args=(port, [f"{prefix}{n:07d}" for n in range(i, count, procs)], window, out))
              for i in range(procs)]
    for p in shards:
        p.start()
    results = [out.get() for _ in shards]
    for p in shards:
        p.join()
    return (sum(r[0] for r in results), sum(r[1] for r in results),
            sorted({status for r in results for status in r[2]}))


def run_distinct(args, port, pid):
    distinct_names("warm-", 1000, args.procs, args.window, port)
    time.sleep(1)
    before = memory_mib(pid, "VmRSS")
    started = time.monotonic()
    expected, other, statuses = distinct_names("n-", args.names, args.procs, args.window, port)
    took = time.monotonic() - started
    time.sleep(1)
    after = memory_mib(pid, "VmRSS")
    grown = after - before
    figure = {"logins": args.names, "procs": args.procs, "window": args.window, "seconds": round(took, 1),
              "logins_per_second": round(args.names / took), "expected": expected, "other": other,
              "other_statuses": statuses, "rss_mib": {"before": round(before, 1), "after": round(after, 1),
                                                      "grown": round(grown, 1),
                                                      "peak": round(memory_mib(pid, "VmHWM"), 1)},
              "bytes_per_name": round(grown * 1024 * 1024 / args.names)}
    verdict = {"answers_expected": other == 0, "growth_under_64_mib": grown < DISTINCT_UNDER_MIB}
    line = (f"distinct: {args.names:,} logins with short names, {took:.1f} s ({figure['logins_per_second']:,}/s): "
            f"expected {expected}, other {other} {statuses}; RSS before {before:.0f} MiB, after {after:.0f} MiB, "
            f"grown {grown:.1f} MiB ({figure['bytes_per_name']} bytes a name)")
    return figure, verdict, line


CASES = {"long": run_long, "distinct": run_distinct}


def run_case(args, case):
    tmp = tempfile.mkdtemp(prefix="quorvane-names-")
    port = free_port()
    os.environ["QUORVANE_ADMIN_PASSWORD"] = PASSWORD
    proc = start_server(args.server, os.path.join(tmp, "bench.db"), port, tmp, single_user=False)
    try:
        # One real login first, so that the server has done what every login does.
        status, body = post(port, LOGIN, login_body("admin", PASSWORD), {})
        if status != 200:
            raise SystemExit(f"login: {status} {body[:200]!r}")
        figure, verdict, line = CASES[case](args, port, proc.pid)
    finally:
        proc.terminate()
        proc.wait()
        shutil.rmtree(tmp, ignore_errors=True)
    figure["targets_met"] = verdict
    print(f"{line}; {'PASS' if all(verdict.values()) else 'FAIL'} {[k for k, v in verdict.items() if not v]}",
          flush=True)
    return figure


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--server", required=True)
    parser.add_argument("--case", action="append", choices=sorted(CASES))
    parser.add_argument("--long-logins", type=int, default=40)
    parser.add_argument("--long-clients", type=int, default=4)
    parser.add_argument("--names", type=int, default=500_000)
    parser.add_argument("--procs", type=int, default=4, help="client processes of the distinct case")
    parser.add_argument("--window", type=int, default=16, help="requests in flight per connection")
    parser.add_argument("--after", type=float, default=60)
    parser.add_argument("--label", default="run", help="the key of this run in --out")
    parser.add_argument("--out")
    args = parser.parse_args()
    load_start = load_average()
    figures = {case: run_case(args, case) for case in args.case or ["long", "distinct"]}
    if args.out:
        record(args.out, "login_names", args.label, args.server, load_start, figures)


if __name__ == "__main__":
    main()
