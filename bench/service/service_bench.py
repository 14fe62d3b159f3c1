#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""varekd's benchmarks, each a ratio or a figure measured in one run, on virtual printers paced as
real devices (varek-sim --pace):

  overhead  the same receipt through varekd (HTTP, journal, worker) and through the library called
            directly (the Python binding) on the same paced printer, in alternating rounds;
            goal <= 1.05x. Also the journal commits per receipt, and the syncs of the journal
            (fsync, fdatasync) per receipt, counted in a further run under strace.
  scale     receipts per second on 8 printers at once against one printer; goal >= 7x.
  load      64 concurrent clients send 5000 receipts over 4 printers: lost and duplicated
            receipts (0), p50 and p99 latency of the 202 answers, varekd's resident memory over
            the run (it must stay flat).

Run from the source tree after `cmake --build --preset default`:
  bench/service/service_bench.py overhead [--receipts 20] [--rounds 3]
  bench/service/service_bench.py scale [--receipts 10]
  bench/service/service_bench.py load [--receipts 5000] [--clients 64] [--printers 4] [--pace 0]
"""

import argparse
import os
import shutil
import signal
import sqlite3
import statistics
import sys
import tempfile
import threading
import time
from decimal import Decimal

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path[:0] = [os.path.join(ROOT, "tests", "service"), os.path.join(ROOT, "python")]
os.environ.setdefault("VAREKD", os.path.join(ROOT, "build/default/service/varekd"))
os.environ.setdefault("VAREK_SIM", os.path.join(ROOT, "build/default/simulator/varek-sim"))
os.environ.setdefault("VAREK_LIBRARY", os.path.join(ROOT, "build/default/VarekLib/libVarekLib.so.1"))
os.environ.setdefault("VAREK_DOCS", os.path.join(ROOT, "docs"))

import conftest  # noqa: E402  (the tests' process helpers)
from conftest import SALE, Service, VirtualPrinter, documents  # noqa: E402

PACE = 115200


class PacedPrinter(VirtualPrinter):
    def __init__(self, directory, name, pace):
        self.pace = pace
        super().__init__(directory, name)

    def start(self, faults=()):
        real = conftest.VAREK_SIM
        args = ["--pace", str(self.pace)] if self.pace else []
        wrapper = os.path.join(os.path.dirname(self.link), "sim-" + os.path.basename(self.link) + ".sh")
        with open(wrapper, "w") as handle:
            handle.write(f"#!/bin/sh\nexec {real} {' '.join(args)} \"$@\"\n")
        os.chmod(wrapper, 0o700)
        conftest.VAREK_SIM = wrapper
        try:
            super().start(faults)
        finally:
            conftest.VAREK_SIM = real


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def service_rss(service):
    """Resident memory of varekd and its workers."""
    total = rss_kb(service.process.pid)
    for child in os.popen(f"pgrep -P {service.process.pid}").read().split():
        total += rss_kb(int(child))
    return total


def receipt(key):
    body = dict(SALE)
    body["lines"] = ["KEY " + key]
    return body


def direct_sale(printer, key):
    """The receipt's steps through the library, as the service's worker sends them."""
    import varek
    with varek.Printer(printer.link, 115200) as device:
        start = time.perf_counter()
        device.open_document(1, 1, SALE["operator"]["name"])
        device.print_text("KEY " + key)
        for item in SALE["items"]:
            device.add_position(item["name"], item.get("code", ""), Decimal(item["quantity"]),
                                Decimal(item["price"]), item.get("department", 1), item.get("tax_group", 0))
        device.subtotal()
        device.add_discount(SALE["discount"]["text"], percentage=Decimal(SALE["discount"]["percentage"]))
        device.compare_sum(Decimal(SALE["total"]))
        for payment in SALE["payments"]:
            device.add_payment(payment["type"], Decimal(payment["amount"]), payment.get("text", ""))
        device.close_document()
        return time.perf_counter() - start


class TracedService(Service):
    """varekd under strace, which writes each sync of a file (fsync, fdatasync) to varekd's log as
    it happens: the syncs of the journal are counted from there."""

    def args(self):
        return ["strace", "-f", "--seccomp-bpf", "-qq", "-y", "-e", "trace=fsync,fdatasync",
                "-e", "signal=none"] + super().args()

    def syncs(self):
        self.log.flush()
        with open(self.log.name, encoding="utf-8", errors="replace") as log:
            return sum(1 for line in log if "sync(" in line and "journal.sqlite" in line)

    def stop(self, timeout=30):
        # SIGTERM to varekd itself: strace would only detach from it.
        with open(f"/proc/{self.process.pid}/task/{self.process.pid}/children") as children:
            for pid in children.read().split():
                os.kill(int(pid), signal.SIGTERM)
        self.process.wait(timeout=timeout)
        self.process.stdout.close()
        return self.process.returncode


def service_receipts(directory, printer, keys, traced=False):
    """The receipts through varekd, each sent with ?wait and timed until its final answer."""
    service = (TracedService if traced else Service)(directory, {"p1": printer}).start()
    try:
        syncs = service.syncs() if traced else 0
        times = []
        for key in keys:
            start = time.perf_counter()
            response = service.api.session.post(
                f"{service.api.base}/v1/printers/p1/receipts?wait=60000", json=receipt(key),
                headers={"Idempotency-Key": key}, timeout=90)
            task = response.json()
            times.append(time.perf_counter() - start)
            assert task["state"] == "printed", task
        syncs = service.syncs() - syncs if traced else 0
    finally:
        service.stop()
        service.close()
    return times, syncs


def overhead(args):
    """Direct and through varekd in alternating rounds, so that a change of the machine's load
    falls on both sides alike."""
    direct, through = [], []
    with tempfile.TemporaryDirectory() as directory:
        printer = PacedPrinter(directory, "p1", PACE)
        try:
            for r in range(args.rounds):
                direct += [direct_sale(printer, f"direct-{r}-{i}") for i in range(args.receipts)]
                keys = [f"svc-{r}-{i}" for i in range(args.receipts)]
                through += service_receipts(directory, printer, keys)[0]
            journal = os.path.join(directory, "journal.sqlite")
            with sqlite3.connect(journal) as db:
                commits = db.execute("SELECT count(*) FROM records").fetchone()[0] / len(through)
                if os.environ.get("BENCH_TRACE"):
                    for row in db.execute("SELECT at, task_key, event FROM records"):
                        print(*row)
            syncs = None
            if shutil.which("strace"):
                keys = [f"sync-{i}" for i in range(args.receipts)]
                syncs = service_receipts(directory, printer, keys, traced=True)[1] / len(keys)
        finally:
            printer.stop()
    d, s = statistics.median(direct), statistics.median(through)
    counted = f"{syncs:.1f}" if syncs is not None else "not counted (no strace)"
    print(f"overhead: direct {d * 1000:.1f} ms, through varekd {s * 1000:.1f} ms per receipt "
          f"(median of {len(direct)}, {args.rounds} alternating rounds): {s / d:.3f}x; journal "
          f"commits per receipt {commits:.1f}, syncs of the journal per receipt {counted}")


def submit_all(service, printers, count, clients):
    keys = [f"r{i}" for i in range(count)]
    latencies, lock = [], threading.Lock()
    queue = list(enumerate(keys))

    def client():
        import requests
        session = requests.Session()
        while True:
            with lock:
                if not queue:
                    return
                index, key = queue.pop()
            printer = printers[index % len(printers)]
            start = time.perf_counter()
            response = session.post(f"{service.api.base}/v1/printers/{printer}/receipts",
                                    json=receipt(key), headers={"Idempotency-Key": key}, timeout=60)
            elapsed = time.perf_counter() - start
            assert response.status_code in (200, 202), response.text
            with lock:
                latencies.append(elapsed)

    threads = [threading.Thread(target=client) for _ in range(clients)]
    for thread in threads:
        thread.start()
    return keys, latencies, threads


def wait_printed(service, keys, timeout):
    deadline = time.monotonic() + timeout
    pending = list(keys)
    while pending and time.monotonic() < deadline:
        task = service.api.get(f"/v1/tasks/{pending[-1]}?wait=5000", check=False).json()
        if task["state"] in ("printed", "failed", "needs-attention"):
            pending.pop()
    return pending


def run_printers(directory, count, per_printer, pace, clients):
    printers = {f"p{i}": PacedPrinter(directory, f"p{i}", pace) for i in range(count)}
    service = Service(directory, printers).start()
    try:
        start = time.perf_counter()
        keys, latencies, threads = submit_all(service, list(printers), per_printer * count, clients)
        for thread in threads:
            thread.join()
        pending = wait_printed(service, keys, 3600)
        elapsed = time.perf_counter() - start
        rss = service_rss(service)
    finally:
        service.stop(timeout=120)
        service.close()
        for printer in printers.values():
            printer.stop()
    return printers, keys, latencies, pending, elapsed, rss


def scale(args):
    rates = {}
    for count in (1, 8):
        with tempfile.TemporaryDirectory() as directory:
            _, keys, _, pending, elapsed, _ = run_printers(directory, count, args.receipts, PACE, 2 * count)
            assert not pending
            rates[count] = len(keys) / elapsed
    print(f"scale: 1 printer {rates[1]:.2f} receipts/s, 8 printers {rates[8]:.2f} receipts/s: "
          f"{rates[8] / rates[1]:.2f}x")


def load(args):
    with tempfile.TemporaryDirectory() as directory:
        printers = {f"p{i}": PacedPrinter(directory, f"p{i}", args.pace) for i in range(args.printers)}
        service = Service(directory, printers).start()
        memory = []
        stop = threading.Event()

        def sample():
            while not stop.is_set():
                memory.append(service_rss(service))
                stop.wait(1)

        sampler = threading.Thread(target=sample)
        sampler.start()
        try:
            keys, latencies, threads = submit_all(service, list(printers), args.receipts, args.clients)
            for thread in threads:
                thread.join()
            pending = wait_printed(service, keys, 7200)
        finally:
            stop.set()
            sampler.join()
            service.stop(timeout=120)
            service.close()
            for printer in printers.values():
                printer.stop()
        seen = {}
        for printer in printers.values():
            for doc in documents(printer.paper()):
                for line in doc["text"].split("\n"):
                    if line.startswith("KEY ") and not doc["cancelled"]:
                        seen[line[4:].strip()] = seen.get(line[4:].strip(), 0) + 1
    latencies.sort()
    lost = sum(1 for key in keys if key not in seen) + len(pending)
    duplicated = sum(n - 1 for n in seen.values() if n > 1)
    quarter = max(1, len(memory) // 4)
    print(f"load: {len(keys)} receipts, {args.clients} clients, {args.printers} printers "
          f"(pace {args.pace or 'off'}): lost {lost}, duplicated {duplicated}; 202 latency p50 "
          f"{latencies[len(latencies) // 2] * 1000:.1f} ms, p99 {latencies[int(len(latencies) * 0.99)] * 1000:.1f} ms; "
          f"varekd RSS (with workers) first quarter {statistics.mean(memory[:quarter]) / 1024:.1f} MiB, "
          f"last quarter {statistics.mean(memory[-quarter:]) / 1024:.1f} MiB, peak {max(memory) / 1024:.1f} MiB")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="bench", required=True)
    overheads = sub.add_parser("overhead")
    overheads.add_argument("--receipts", type=int, default=20, help="per side and round")
    overheads.add_argument("--rounds", type=int, default=3)
    sub.add_parser("scale").add_argument("--receipts", type=int, default=10)
    loading = sub.add_parser("load")
    loading.add_argument("--receipts", type=int, default=5000)
    loading.add_argument("--clients", type=int, default=64)
    loading.add_argument("--printers", type=int, default=4)
    loading.add_argument("--pace", type=int, default=0, help="BAUD to pace the printers at (0: unpaced)")
    args = parser.parse_args()
    {"overhead": overhead, "scale": scale, "load": load}[args.bench](args)


if __name__ == "__main__":
    main()
