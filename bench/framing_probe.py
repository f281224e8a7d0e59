#!/usr/bin/env python3
"""Request bodies whose framing never ends, or that go on after their answer:
what one connection, or a few, cost the server.

    bench/framing_probe.py --server BIN [--case size|extension|trailer|dropped-length|dropped-chunked|drain]...
                           [--connections 1] [--mib 200] [--seconds 30] [--wait 10] [--after 5]
                           [--out FILE --label NAME]

For each case the server is started on 127.0.0.1 over a fresh database (not in
single-user mode) and its VmRSS is read. Then `--connections` connections at once
each send a request head and then `--mib` MiB more, as fast as the server takes
it, for at most `--seconds`. In the first three cases the head is that of
`POST /api/v1/auth/login` with `Transfer-Encoding: chunked`, followed by a chunk
line that never ends:

    size       `0` followed by zeros (a chunk size that never ends)
    extension  `2d;e=` followed by `x` (a chunk extension that never ends)
    trailer    a valid chunk of the login's JSON, the last chunk `0`, then a
               trailer field `x-pad: ` followed by `a` (a trailer that never ends)

and a connection stops sending as soon as an answer (or the server's close)
comes. In the other three it goes on sending after the answer (and after the
server's FIN), until the server closes or takes no more:

    dropped-length   `GET /api/v1/health` declaring `Content-Length:
                     9223372036854775807`, then `x` (a body no handler reads)
    dropped-chunked  `GET /api/v1/health` with `Transfer-Encoding: chunked`, then
                     chunks of 32 KiB without end (the same, chunked)
    drain            `POST /api/v1/auth/login` declaring 3 MiB, refused 413 at
                     once, then `--mib` MiB all the same (the drain after a refusal)

A connection then waits up to `--wait` seconds more for the server to end the
connection, as it would have if it had sent its request whole; the connection
is then closed. The server's VmRSS is sampled every 100 ms throughout, and read
again `--after` seconds after the connections closed; its CPU time (user and
system, from /proc) is read before the connections open and after they close.

Printed per case: the status each connection was answered (or none), the bytes
it had sent in all (what the kernel took, the socket buffers included), how the
connection ended: `FIN` (the server closed it), `reset`, or `open` (the server had
not closed it when the client gave up); the server's CPU seconds and what the
connections sent per second of sending; and the server's VmRSS before, the
highest sample, and `--after` seconds after. With `--out`, the figures go into
that JSON file under "framing_probe". Exit status 0 when every case ran,
whatever the figures.
"""
import argparse
import os
import shutil
import socket
import tempfile
import threading
import time

from run_record import load_average, record
from slow_readers import free_port, start_server
from withheld_bodies import memory_mib

MIB = 1 << 20
PIECE = 256 * 1024
LOGIN_JSON = b'{"username":"nobody","password":"wrong-password"}'
CHUNKED_LOGIN = (b"POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                 b"Transfer-Encoding: chunked\r\n\r\n")
HEALTH = b"GET /api/v1/health HTTP/1.1\r\nHost: x\r\n"
CHUNK = b"8000\r\n" + b"x" * 0x8000 + b"\r\n"
# What each case sends first, the piece it then repeats, and whether it goes on
# sending after the answer.
CASES = {
    "size": (CHUNKED_LOGIN + b"0", b"0" * PIECE, False),
    "extension": (CHUNKED_LOGIN + b"2d;e=", b"x" * PIECE, False),
    "trailer": (CHUNKED_LOGIN + b"%x\r\n" % len(LOGIN_JSON) + LOGIN_JSON + b"\r\n0\r\nx-pad: ", b"a" * PIECE, False),
    "dropped-length": (HEALTH + b"Content-Length: 9223372036854775807\r\n\r\n", b"x" * PIECE, True),
    "dropped-chunked": (HEALTH + b"Transfer-Encoding: chunked\r\n\r\n", CHUNK * (PIECE // len(CHUNK)), True),
    "drain": (b"POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
              b"Content-Length: %d\r\n\r\n" % (3 * MIB), b" " * PIECE, True),
}


class Connection:
    """One connection's run: a sender and a reader on one socket."""

    def __init__(self, port, case, total, seconds, wait):
        self.start, self.piece, self.after_answer = CASES[case]
        self.total, self.wait = total, wait
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.sock.settimeout(0.2)
        self.began = time.monotonic()
        self.send_until = self.began + seconds
        self.sent = 0
        self.stopped = None  # why sending stopped
        self.status = None
        self.answered_at = None
        self.ended = None
        self.sent_at = None
        self.heard = threading.Event()  # an answer or the close came

    def run(self):
        reader = threading.Thread(target=self.read)
        reader.start()
        self.send()
        self.sending_s = time.monotonic() - self.began
        reader.join()
        self.sock.close()

    def send(self):
        try:
            self.sock.sendall(self.start)
            self.sent = len(self.start)
            piece = memoryview(self.piece)
            left = self.total
            while left > 0:
                if self.heard.is_set() and not self.after_answer:
                    self.stopped = "answered"
                    return
                if time.monotonic() >= self.send_until:
                    self.stopped = "time"
                    return
                try:
                    n = self.sock.send(piece[:min(left, len(piece))])
                except socket.timeout:
                    continue
                self.sent += n
                left -= n
            self.stopped = "all sent"
        except (BrokenPipeError, ConnectionResetError) as e:
            self.stopped = type(e).__name__
        finally:
            self.sent_at = time.monotonic()

    def give_up_at(self):
        # The answer (or, for a case that sends on, the end of sending), or the end
        # of sending time, then `wait` more for the close.
        if self.after_answer:
            return (self.sent_at or self.send_until) + self.wait
        return min(self.send_until, self.answered_at or self.send_until) + self.wait

    def read(self):
        reply = b""
        while time.monotonic() < self.give_up_at():
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                continue
            except ConnectionResetError:
                self.ended = "reset"
                break
            if not data:
                self.ended = "FIN"
                break
            if self.answered_at is None:
                self.answered_at = time.monotonic()
            reply += data[:256 - len(reply)]
            self.heard.set()
        self.heard.set()
        self.ended_s = time.monotonic() - self.began
        self.ended = self.ended or "open"
        if reply.startswith(b"HTTP/1.1 "):
            self.status = reply.split(b" ", 2)[1].decode()
        elif reply:
            self.status = "garbled"

    def figure(self):
        answered = None if self.answered_at is None else round(self.answered_at - self.began, 3)
        return {"status": self.status, "sent_bytes": self.sent, "sending_s": round(self.sending_s, 3),
                "answered_after_s": answered, "sending_stopped": self.stopped, "ended": self.ended,
                "ended_after_s": round(self.ended_s, 3)}


def rss_sampler(pid, stop, samples):
    while not stop.is_set():
        samples.append(memory_mib(pid, "VmRSS"))
        time.sleep(0.1)


def cpu_seconds(pid):
    """The user and system CPU time of a process so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def counts(values):
    out = {}
    for v in values:
        out[str(v)] = out.get(str(v), 0) + 1
    return out


def run_case(args, case):
    tmp = tempfile.mkdtemp(prefix="quorvane-framing-")
    port = free_port()
    proc = start_server(args.server, os.path.join(tmp, "bench.db"), port, tmp, single_user=False)
    try:
        time.sleep(1)
        before = memory_mib(proc.pid, "VmRSS")
        stop, samples = threading.Event(), []
        sampler = threading.Thread(target=rss_sampler, args=(proc.pid, stop, samples))
        sampler.start()
        cpu_before = cpu_seconds(proc.pid)
        conns = [Connection(port, case, args.mib * MIB, args.seconds, args.wait) for _ in range(args.connections)]
        threads = [threading.Thread(target=c.run) for c in conns]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        cpu = cpu_seconds(proc.pid) - cpu_before
        time.sleep(args.after)
        after = memory_mib(proc.pid, "VmRSS")
        stop.set()
        sampler.join()
    finally:
        proc.terminate()
        proc.wait()
        shutil.rmtree(tmp, ignore_errors=True)

    each = [c.figure() for c in conns]
    sent = [f["sent_bytes"] for f in each]
    figure = {
        "connections": args.connections, "mib": args.mib, "seconds": args.seconds,
        "statuses": counts(f["status"] or "none" for f in each), "ended": counts(f["ended"] for f in each),
        "sending_stopped": counts(f["sending_stopped"] for f in each),
        "sent_bytes": {"min": min(sent), "max": max(sent), "total": sum(sent)},
        "server_cpu_s": round(cpu, 2),
        "rss_mib": {"before": round(before, 1), "sampled_max": round(max(samples, default=0), 1),
                    f"after_{args.after:g}s": round(after, 1)},
        "each": each,
    }
    answered = [f["answered_after_s"] for f in each if f["answered_after_s"] is not None]
    when = f"within {max(answered) * 1000:.1f} ms " if answered else ""
    amount = f"{min(sent):,}" if min(sent) == max(sent) else f"{min(sent):,} to {max(sent):,}"
    sending = max(f["sending_s"] for f in each)
    figure["sent_mb_per_s"] = round(sum(sent) / max(sending, 1e-6) / 1e6, 1)
    print(f"{case}: {args.connections} connection(s) x {args.mib} MiB: answered {figure['statuses']} "
          f"{when}, {amount} bytes sent (sending took {sending:.1f} s, {figure['sent_mb_per_s']} MB/s in all); "
          f"sending stopped {figure['sending_stopped']}; ended {figure['ended']} "
          f"within {max(f['ended_after_s'] for f in each):.1f} s; server CPU {cpu:.1f} s; RSS before {before:.0f} MiB, "
          f"highest {max(samples, default=0):.0f} MiB, {args.after:g} s after {after:.0f} MiB", flush=True)
    return figure


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--server", required=True)
    parser.add_argument("--case", action="append", choices=list(CASES))
    parser.add_argument("--connections", type=int, default=1)
    parser.add_argument("--mib", type=int, default=200, help="MiB sent after the head, per connection")
    parser.add_argument("--seconds", type=float, default=30, help="the longest a connection sends")
    parser.add_argument("--wait", type=float, default=10, help="seconds a connection waits for the close")
    parser.add_argument("--after", type=float, default=5, help="seconds after the close to read VmRSS")
    parser.add_argument("--label", default="run", help="the key of this run in --out")
    parser.add_argument("--out")
    args = parser.parse_args()
    if args.connections < 1 or args.mib < 1:
        parser.error("--connections and --mib must be at least 1")
    load_start = load_average()
    figures = {case: run_case(args, case) for case in args.case or list(CASES)}
    if args.out:
        record(args.out, "framing_probe", args.label, args.server, load_start, figures)


if __name__ == "__main__":
    main()
