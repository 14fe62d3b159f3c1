# SPDX-License-Identifier: LGPL-2.1-or-later
"""The crash test in its bounded form; bench/service/crash_bench.py runs it longer."""

import crash_run


def test_receipts_survive_kills_lost_replies_and_power_cuts(tmp_path):
    stats = crash_run.run(str(tmp_path), receipts=40, kills=25, lost_replies=1, power_cuts=2, seed=7)
    assert stats["kills"] == 25
    assert stats["duplicates"] == 0 and stats["lost"] == 0
    assert stats["failed_but_on_paper"] == [] and stats["journal_disagrees"] == []
    assert stats["printed"] == stats["receipts"], stats["not_printed"]
    assert "chain intact" in stats["chain"]
