#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""The crash test, long: varekd killed with SIGKILL at random instants, lost close replies and
power cuts of the virtual printer; reports kills survived, receipts, duplicates and lost.

  bench/service/crash_bench.py [--kills 200] [--receipts 300] [--lost-replies 5] [--power-cuts 10]
"""

import argparse
import os
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "service"))
os.environ.setdefault("VAREKD", os.path.join(ROOT, "build/default/service/varekd"))
os.environ.setdefault("VAREK_SIM", os.path.join(ROOT, "build/default/simulator/varek-sim"))
os.environ.setdefault("VAREK_DOCS", os.path.join(ROOT, "docs"))

import crash_run  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--kills", type=int, default=200)
    parser.add_argument("--receipts", type=int, default=300)
    parser.add_argument("--lost-replies", type=int, default=5)
    parser.add_argument("--power-cuts", type=int, default=10)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as directory:
        stats = crash_run.run(directory, receipts=args.receipts, kills=args.kills,
                              lost_replies=args.lost_replies, power_cuts=args.power_cuts, seed=args.seed,
                              log=lambda line: print(line, flush=True))
    ok = stats["duplicates"] == 0 and stats["lost"] == 0 and not stats["failed_but_on_paper"] \
        and not stats["journal_disagrees"] and "chain intact" in stats["chain"]
    print(f"crash: {stats['kills']} kills survived, {stats['receipts']} receipts, {stats['printed']} printed, "
          f"{stats['duplicates']} duplicates, {stats['lost']} lost, {stats['reconciled']} settled by the counter")
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
