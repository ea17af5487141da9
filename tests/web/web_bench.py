#!/usr/bin/env python3
"""Figures of the web page in headless Chromium (a benchmark: it prints, it does not judge):
the transfer size of the page's three files, raw and gzipped; the time from navigation to the
first frame on the canvas; the time from a key event to the canvas showing its effect; and the
CPU the page uses while the program waits (at the title, whose prompt spins, and in a form's
field, where only the cursor blinks)."""

import argparse
import gzip
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import system_python  # noqa: E402

system_python.require_selenium()
from selenium.webdriver.common.keys import Keys  # noqa: E402
import browser  # noqa: E402

LOADS = 5
KEYS = 30
CPU_SECONDS = 5


def transfer_sizes(folder):
    raw = packed = 0
    for name in browser.PAGE_FILES:
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        raw += len(data)
        packed += len(gzip.compress(data, compresslevel=9))
        print(f"  {name:<11} {len(data) / 1024:8.1f} KB raw {len(gzip.compress(data, 9)) / 1024:8.1f} KB gzip")
    print(f"transfer size: {raw / 1024:.1f} KB raw, {packed / 1024:.1f} KB gzip (aim: under 300 KB gzip)")


def first_frames(page):
    times = []
    for _ in range(LOADS):
        page.open()
        times.append(page.page("firstFrameAt"))
    print(f"first frame after navigation: median {statistics.median(times):.1f} ms, "
          f"worst {max(times):.1f} ms over {LOADS} loads (aim: under 300 ms)")


def key_latency(page):
    """Down in the menu moves the highlight: from each key event's time stamp to the frame
    that shows it."""
    page.open()
    page.press(" ")
    page.driver.execute_script("""
        window.zukBench = { latencies: [], pressedAt: null };
        window.addEventListener("keydown", e => { window.zukBench.pressedAt = e.timeStamp; }, true);
        window.zukPage.onDraw = () => {
          const bench = window.zukBench;
          if (bench.pressedAt !== null) {
            bench.latencies.push(performance.now() - bench.pressedAt);
            bench.pressedAt = null;
          }
        };
    """)
    for _ in range(KEYS):
        page.press(Keys.DOWN)
    latencies = page.driver.execute_script("window.zukPage.onDraw = null; return window.zukBench.latencies;")
    if not latencies:
        print("key to canvas: no frame followed the keys")
        return
    print(f"key to canvas: median {statistics.median(latencies):.2f} ms, worst {max(latencies):.2f} ms "
          f"over {len(latencies)} keys (aim: within one animation frame, 16.7 ms)")


def cpu_while_waiting(page, what):
    driver = page.driver
    driver.execute_cdp_cmd("Performance.enable", {})

    def sample():
        metrics = {m["name"]: m["value"] for m in driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]}
        return metrics["TaskDuration"], metrics["Timestamp"]

    frames_before = page.page("frames")
    busy_before, at_before = sample()
    time.sleep(CPU_SECONDS)
    busy_after, at_after = sample()
    frames = page.page("frames") - frames_before
    share = 100 * (busy_after - busy_before) / (at_after - at_before)
    print(f"CPU while waiting {what}: {share:.2f}% of one core, {frames / (at_after - at_before):.1f} frames a second "
          f"(aim: under 1%)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True, help="the folder of index.html, zuk.js and zuk.wasm")
    arguments = parser.parse_args()
    transfer_sizes(arguments.page)
    with tempfile.TemporaryDirectory(prefix="zuk-web-bench-") as workdir:
        page = browser.Browser(arguments.page, workdir)
        try:
            first_frames(page)
            key_latency(page)
            page.open()
            cpu_while_waiting(page, "at the title")
            page.press(" ", Keys.RETURN)
            cpu_while_waiting(page, "in a field")
        finally:
            page.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
