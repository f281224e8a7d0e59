#!/usr/bin/env python3
"""A process's memory as /proc/PID/status gives it, and its highest values
sampled while it works.

    bench/process_memory.py PID OUT

samples the process every 5 ms until this script is sent SIGTERM or the
process ends, then writes the highest VmRSS, RssAnon and RssFile seen, in MiB,
as JSON to OUT (bench/run samples the server's busy phases so). The kernel keeps
a peak of the resident size alone (VmHWM); the peak of the server's own memory
(RssAnon), without the pages of the mapped database file (RssFile), is only
seen by sampling.
"""
import json
import signal
import sys
import threading

SAMPLED = ("VmRSS", "RssAnon", "RssFile")


def memory_mib(pid, fields=("VmRSS", "RssAnon", "RssFile", "VmHWM")):
    """The named lines of /proc/PID/status, in MiB."""
    found = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            name, _, value = line.partition(":")
            if name in fields:
                found[name] = round(int(value.split()[0]) / 1024, 1)
    return found


class Sampler:
    """Calls `sample()` every `every_s` seconds on a thread of its own, from the
    start of the `with` block until its end, or until `sample()` returns False."""

    def __init__(self, every_s):
        self.every_s = every_s
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.run)

    def run(self):
        while not self.done.is_set() and self.sample() is not False:
            self.done.wait(self.every_s)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *_):
        self.done.set()
        self.thread.join()


class MemorySampler(Sampler):
    """The highest resident size, own memory (RssAnon) and mapped file pages
    (RssFile) of the process, sampled every few milliseconds until stopped or
    until the process is gone."""

    def __init__(self, pid, every_s=0.005):
        super().__init__(every_s)
        self.pid, self.peaks = pid, dict.fromkeys(SAMPLED, 0.0)

    def sample(self):
        try:
            sample = memory_mib(self.pid, SAMPLED)
        except OSError:
            return False
        for name, value in sample.items():
            self.peaks[name] = max(self.peaks[name], value)
        return True


def main(pid, out):
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    with MemorySampler(int(pid)) as sampler:
        while sampler.thread.is_alive() and not stop.wait(0.1):
            pass
    with open(out, "w") as f:
        json.dump(sampler.peaks, f)
        f.write("\n")


if __name__ == "__main__":
    main(*sys.argv[1:])
