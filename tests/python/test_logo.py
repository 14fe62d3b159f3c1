# SPDX-License-Identifier: LGPL-2.1-or-later
"""Graphics through the package: a logo uploaded as bytes comes back as a bitmap file, with the
progress reported through the C callback."""

import pytest

ROW_BYTES = 72  # 576 dots


def logo_rows():
    # Row 0 all black, row 1 the left half black, row 2 white.
    return [b"\xff" * ROW_BYTES, b"\xff" * (ROW_BYTES // 2) + b"\x00" * (ROW_BYTES // 2),
            b"\x00" * ROW_BYTES]


def test_logo_round_trip_with_progress(printer, tmp_path):
    printer.load_logo(b"".join(logo_rows()))
    calls = []
    path = tmp_path / "logo.bmp"
    printer.save_logo(path, progress=lambda done, total: calls.append((done, total)))
    assert calls == [(0, 3), (1, 3), (2, 3), (3, 3)]
    data = path.read_bytes()
    assert data[:2] == b"BM" and len(data) == 62 + 3 * ROW_BYTES
    # Bottom-up rows, a set (black) dot stored as 0.
    stored = [data[62 + r * ROW_BYTES:62 + (r + 1) * ROW_BYTES] for r in range(3)]
    assert stored == [bytes(b ^ 0xFF for b in row) for row in reversed(logo_rows())]


def test_progress_exception_raised_after_the_export(printer, tmp_path):
    printer.load_logo(b"".join(logo_rows()))
    calls = []

    def progress(done, total):
        calls.append(done)
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        printer.save_logo(tmp_path / "logo.bmp", progress=progress)
    assert calls == [0]
    assert (tmp_path / "logo.bmp").exists()  # the export itself ran to its end
    printer.delete_logo()
