#!/usr/bin/env python3
"""Figures of the web page in headless Chromium (a benchmark: it prints, it does not judge):
the transfer size of the page's files, raw and gzipped; the time from navigation to the first
frame on the canvas; the time from a key event to the canvas showing its effect; the CPU the page
uses while the program waits (at the title, whose prompt spins, and in a form's field, where only
the cursor blinks); each beside a bare canvas doing the same updates in the same browser (the
page's cost should stay at or below it); and, with a stand-in receiver, the time from the last
Enter of an application to the page saying it was sent."""

import argparse
import gzip
import json
import os
import shutil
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
SENDS = 5

# A canvas of the page's size and nothing else: a key draws as many rows as the page's frame
# for Down in the menu (two items, 32 rows of pixels); `blink(rate)` redraws a row of text
# `rate` times a second, as the page's prompt or cursor does.
BARE_PAGE = b"""<!doctype html><html><head><meta charset="utf-8"><title>bare canvas</title></head>
<body style="margin:0;background:#000"><canvas id="screen" width="640" height="400" tabindex="0"
style="width:1280px;height:800px;image-rendering:pixelated"></canvas><script>
const canvas = document.getElementById("screen");
const context = canvas.getContext("2d", { alpha: false });
const rows = context.createImageData(640, 32);
let shade = 0;
window.zukPage = { frames: 0, keysSeen: 0, idle: true, ended: false, onDraw: null, firstFrameAt: 0 };
function draw(y, height) {
  shade = (shade + 85) & 255;
  for (let i = 0; i < 640 * height * 4; i += 4) { rows.data[i] = shade; rows.data[i + 3] = 255; }
  context.putImageData(rows, 0, 0, 0, 0, 640, height);
  context.putImageData(rows, 0, y, 0, 0, 640, height);
  window.zukPage.frames += 1;
  if (window.zukPage.onDraw) window.zukPage.onDraw();
}
draw(0, 32);
window.zukPage.firstFrameAt = performance.now();
canvas.focus();
document.addEventListener("keydown", e => { e.preventDefault(); window.zukPage.keysSeen += 1; draw(160, 32); });
window.blink = rate => { clearInterval(window.blinker); if (rate > 0) window.blinker = setInterval(() => draw(0, 16), 1000 / rate); };
</script></body></html>
"""


def bare_server(folder):
    """The page's folder, the bare canvas at /bare.html and a stand-in receiver at /inbox that
    stores every file at once."""
    def bare(method, path, headers, body):
        return 200, {"Content-Type": "text/html"}, BARE_PAGE

    def inbox(method, path, headers, body):
        stored = json.dumps({"stored": "ab-2.ZUK", "message": "Stored as ab-2.ZUK."}).encode()
        return 201, {"Content-Type": "application/json"}, stored

    return browser.HeaderServer(folder, routes={"/bare.html": bare, "/inbox": inbox})


def transfer_sizes(folder):
    raw = packed = 0
    for name in browser.PAGE_FILES:
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        raw += len(data)
        packed += len(gzip.compress(data, compresslevel=9))
        print(f"  {name:<11} {len(data) / 1024:8.1f} KB raw {len(gzip.compress(data, 9)) / 1024:8.1f} KB gzip")
    print(f"transfer size: {raw / 1024:.1f} KB raw, {packed / 1024:.1f} KB gzip (aim: under 300 KB gzip)")


def open_bare(page):
    page.driver.get(page.server.url + "bare.html")
    page.keys_sent = 0
    page.wait_for("window.zukPage && window.zukPage.frames > 0", "the bare canvas")


def first_frames(page, bare=False):
    times = []
    for _ in range(LOADS):
        open_bare(page) if bare else page.open()
        times.append(page.page("firstFrameAt"))
    print(f"{'  bare canvas' if bare else 'first frame after navigation'}: median {statistics.median(times):.1f} ms, "
          f"worst {max(times):.1f} ms over {LOADS} loads" + ("" if bare else " (aim: under 300 ms)"))


def key_latency(page, bare=False):
    """Down in the menu moves the highlight: from each key event's time stamp to the frame
    that shows it."""
    if bare:
        open_bare(page)
    else:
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
    print(f"{'  bare canvas' if bare else 'key to canvas'}: median {statistics.median(latencies):.2f} ms, "
          f"worst {max(latencies):.2f} ms over {len(latencies)} keys"
          + ("" if bare else " (aim: within one animation frame, 16.7 ms)"))


def cpu_while_waiting(page, what, bare_rate=None):
    """The share of a core the page's tasks take while it waits; returns its frames a second."""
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
    rate = frames / (at_after - at_before)
    if bare_rate is None:
        print(f"CPU while waiting {what}: {share:.2f}% of one core, {rate:.1f} frames a second (aim: under 1%)")
    else:
        print(f"  bare canvas at {bare_rate:.1f} frames a second: {share:.2f}% of one core")
    return rate


def bare_cpu(page, rate):
    open_bare(page)
    page.driver.execute_script("window.blink(arguments[0]);", rate)
    cpu_while_waiting(page, "", bare_rate=rate)


def time_to_sent(page, workdir):
    """With a zuk-inbox in the page and a receiver that answers at once: from the keydown of the
    last Enter (the name's) to the page saying the file was sent."""
    times = []
    for _ in range(SENDS):
        page.driver.get(page.server.url + "inbox-page/index.html")
        page.keys_sent = 0
        page.wait_for("window.zukPage && window.zukPage.frames > 0", "the page with a receiver")
        page.press(" ", Keys.RETURN)
        for _ in range(13):
            page.press("x", Keys.RETURN)
        page.press("a", "b")
        page.driver.execute_script("""
            window.zukBench = { enterAt: null };
            window.addEventListener("keydown", e => { window.zukBench.enterAt = e.timeStamp; }, true);""")
        page.press(Keys.RETURN)
        page.wait_for("window.zukPage.sent.length === 1 && window.zukPage.sent[0].outcome === 'sent'", "the file sent")
        times.append(page.driver.execute_script(
            "return window.zukPage.sent[0].finishedAt - window.zukBench.enterAt;"))
    print(f"last Enter to \"sent\": median {statistics.median(times):.1f} ms, worst {max(times):.1f} ms "
          f"over {SENDS} applications (a receiver on this machine that answers at once)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True, help="the folder of index.html, zuk.js and zuk.wasm")
    arguments = parser.parse_args()
    transfer_sizes(arguments.page)
    with tempfile.TemporaryDirectory(prefix="zuk-web-bench-") as workdir:
        # The page's folder, and a copy of it that names a receiver, served together.
        served = os.path.join(workdir, "served")
        shutil.copytree(arguments.page, served)
        shutil.copytree(arguments.page, os.path.join(served, "inbox-page"))
        index = os.path.join(served, "inbox-page", "index.html")
        with open(index, encoding="utf-8") as f:
            text = f.read()
        with open(index, "w", encoding="utf-8") as f:
            f.write(text.replace("<title>", '<meta name="zuk-inbox" content="../inbox">\n<title>', 1))
        page = browser.Browser(served, workdir, server=bare_server(served))
        try:
            first_frames(page)
            first_frames(page, bare=True)
            key_latency(page)
            key_latency(page, bare=True)
            page.open()
            page.wait_until_idle("the title's prompt")
            rate = cpu_while_waiting(page, "at the title")
            bare_cpu(page, rate)
            page.open()
            page.press(" ", Keys.RETURN)
            rate = cpu_while_waiting(page, "in a field")
            bare_cpu(page, rate)
            time_to_sent(page, workdir)
        finally:
            page.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
