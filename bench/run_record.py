"""The record the hand-run probes keep of a run: its figures added to a JSON file
under the probe's key and the run's label, beside what the file holds already."""
import json
import os


def load_average():
    return " ".join(open("/proc/loadavg").read().split()[:3])


def record(path, key, label, server, load_start, figures):
    results = {}
    if os.path.exists(path):
        with open(path) as f:
            results = json.load(f)
    results.setdefault(key, {})[label] = {
        "server": server, "load_average_at_start": load_start, "load_average_at_end": load_average(),
        "cores": os.cpu_count(), "cases": figures}
    with open(path, "w") as f:
        json.dump(results, f, indent=2)


def record_arguments(parser):
    """The arguments that save() reads: --out FILE, --record FILE and --label NAME."""
    for name in ("out", "record"):
        parser.add_argument(f"--{name}")
    parser.add_argument("--label", default="run")


def save(args, key, load_start, figures):
    """A figure script's results: the figures as JSON in --out (bench/run merges
    them into results.json), and with --record in the record under `key`."""
    if args.out:
        with open(args.out, "w") as f:
            json.dump(figures, f, indent=2)
            f.write("\n")
    if args.record:
        record(args.record, key, args.label, args.server, load_start, figures)
