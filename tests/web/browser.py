"""Headless Chromium on the web page, for the browser tests and the benchmark: python's static
server for the page's folder, Chromium through chromedriver (its network log tells every request),
and helpers to type real key events and read the canvas back."""

import base64
import functools
import http.server
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains

PAGE_FILES = ("index.html", "page.css", "zuk.js", "zuk.wasm")


class Failure(Exception):
    pass


def find_program(setting, names):
    """A program named by the environment variable `setting`, or the first of `names` on PATH."""
    chosen = os.environ.get(setting)
    if chosen:
        return chosen
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    return None


class PageServer:
    """The page served as the README says: `python3 -m http.server` in its folder, on 127.0.0.1
    and a port the system picks."""

    def __init__(self, folder):
        self.process = subprocess.Popen([sys.executable, "-u", "-m", "http.server", "--bind", "127.0.0.1", "0"],
                                        cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline()
        match = re.search(r"port (\d+)", line)
        if not match:
            self.process.kill()
            self.process.wait()
            raise Failure(f"python3 -m http.server did not start: {line!r}")
        self.url = f"http://127.0.0.1:{match.group(1)}/"
        # Its log of requests is not needed: read it away so the pipe never fills.
        threading.Thread(target=self.process.stdout.read, daemon=True).start()

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


class HeaderServer:
    """The page's folder served with some headers of a strict host added (a Content-Security-
    Policy), and `routes`: a path answered by a function of the request instead of a file."""

    def __init__(self, folder, headers=None, routes=None):
        extra = dict(headers or {})
        answers = dict(routes or {})

        class Handler(http.server.SimpleHTTPRequestHandler):
            def end_headers(self):
                for name, value in extra.items():
                    self.send_header(name, value)
                super().end_headers()

            def answer(self):
                route = answers.get(self.path.split("?", 1)[0])
                if route is None:
                    return False
                length = int(self.headers.get("Content-Length") or 0)
                status, reply_headers, body = route(self.command, self.path, self.headers, self.rfile.read(length))
                if status is None:  # the connection dropped, as by a network failure
                    self.close_connection = True
                    self.connection.shutdown(2)
                    return True
                self.send_response(status)
                for name, value in reply_headers.items():
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return True

            def do_GET(self):
                if not self.answer():
                    super().do_GET()

            def do_POST(self):
                if not self.answer():
                    self.send_error(405)

            def do_OPTIONS(self):
                if not self.answer():
                    self.send_error(405)

            def log_message(self, *arguments):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                                     functools.partial(Handler, directory=folder))
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class Browser:
    def __init__(self, page_folder, workdir, width=1100, height=800, device_scale=None, server=None, zoom=None):
        """`zoom`: the browser's own zoom for every page (1.5 for 150%), as a visitor sets it: the
        profile's default zoom level, so that the viewport shrinks and the device pixels a CSS
        pixel grow, and the page sees what Ctrl-+ gives it."""
        chromium = find_program("ZUK_CHROMIUM", ("chromium", "chromium-browser", "google-chrome"))
        driver_program = find_program("ZUK_CHROMEDRIVER", ("chromedriver",))
        if chromium is None or driver_program is None:
            raise Failure("chromium and chromedriver are needed (tools/install-dependencies installs them; "
                          "ZUK_CHROMIUM and ZUK_CHROMEDRIVER name others)")
        self.page_folder = page_folder
        self.server = server or PageServer(page_folder)
        self.downloads = os.path.join(workdir, "downloads")
        os.makedirs(self.downloads, exist_ok=True)
        options = Options()
        options.binary_location = chromium
        profile = tempfile.mkdtemp(dir=workdir)
        if zoom:
            # Chromium keeps zoom levels as powers of 1.2: 150% is log(1.5) / log(1.2).
            os.makedirs(os.path.join(profile, "Default"))
            with open(os.path.join(profile, "Default", "Preferences"), "w", encoding="utf-8") as f:
                json.dump({"partition": {"default_zoom_level": {"x": math.log(zoom) / math.log(1.2)}}}, f)
        for argument in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update", "--disable-sync",
                         "--disable-dev-shm-usage", f"--user-data-dir={profile}",
                         f"--window-size={width},{height}"):
            options.add_argument(argument)
        if device_scale:
            options.add_argument(f"--force-device-scale-factor={device_scale}")
        # Chromium's sandbox refuses to run as root; anyone else keeps it.
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
        self.driver = webdriver.Chrome(service=Service(driver_program), options=options)
        self.driver.set_script_timeout(60)
        self.driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                                    {"behavior": "allow", "downloadPath": self.downloads})
        self.keys_sent = 0

    def stop(self):
        try:
            self.driver.quit()
        finally:
            self.server.stop()

    # ---- The page --------------------------------------------------------------------------
    def open(self):
        """Loads the page afresh and waits for its first frame."""
        self.driver.get(self.server.url)
        self.keys_sent = 0
        self.wait_for("window.zukPage && window.zukPage.frames > 0", "the first frame")

    def cdp(self, command, **parameters):
        return self.driver.execute_cdp_cmd(command, parameters)

    def js(self, script, *arguments):
        return self.driver.execute_script(script, *arguments)

    def focused(self):
        """The id of the element that has the focus ("" for the body)."""
        return self.js("return document.activeElement ? document.activeElement.id : ''")

    def news(self):
        """What the live region said last."""
        return self.js("return document.getElementById('screen-news').textContent")

    def page(self, name):
        return self.driver.execute_script(f"return window.zukPage.{name};")

    def wait_for(self, condition, what, timeout=20):
        """Waits until the JavaScript `condition` holds."""
        deadline = time.monotonic() + timeout
        while True:
            if self.driver.execute_script(f"return !!({condition});"):
                return
            if time.monotonic() > deadline:
                raise Failure(f"timed out waiting for {what}")
            time.sleep(0.005)

    def wait_until_idle(self, what="the program to wait for a key"):
        """Until the page has seen every key sent and the program waits for the next (or ended)."""
        self.wait_for(f"window.zukPage.keysSeen >= {self.keys_sent} && "
                      "(window.zukPage.idle || window.zukPage.ended)", what)

    def press(self, *keys):
        """Real key events, one key (or chord) at a time, each once the program waits for it."""
        for key in keys:
            chain = ActionChains(self.driver)
            if isinstance(key, tuple):  # a modifier held with a key
                modifier, other = key
                chain.key_down(modifier).send_keys(other).key_up(modifier)
            else:
                chain.send_keys(key)
            chain.perform()
            self.keys_sent += 1
            self.wait_until_idle(f"the program to take {key!r}")

    def type_text(self, text):
        self.press(*text)

    def paste(self, text):
        """A paste of `text` into the page, as the clipboard gives it."""
        self.driver.execute_script("""
            const data = new DataTransfer();
            data.setData("text/plain", arguments[0]);
            document.getElementById("screen").dispatchEvent(
              new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
        """, text)
        self.wait_until_idle("the program to take the pasted text")

    def screen_text(self):
        """The text alternative, its rows joined by line ends."""
        return self.driver.execute_script(
            "return Array.from(document.getElementById('screen-text').children, row => row.textContent).join('\\n');")

    def click(self, element_id):
        self.driver.find_element("id", element_id).click()

    # ---- The canvas ------------------------------------------------------------------------
    def expect_picture(self, rgb, what, timeout=10):
        """Waits until the canvas shows exactly the 640x400 RGB pixels `rgb` (the blink phases
        come round), or fails naming the first pixel that differs at the end."""
        result = self.driver.execute_async_script("""
            const [encoded, timeout, done] = arguments;
            const expected = Uint8Array.from(atob(encoded), c => c.charCodeAt(0));
            const canvas = document.getElementById("screen");
            const context = canvas.getContext("2d");
            if (canvas.width !== 640 || canvas.height !== 400)
              return done({ ok: false, why: "the canvas is " + canvas.width + "x" + canvas.height });
            function differs() {
              const data = context.getImageData(0, 0, 640, 400).data;
              let first = null;
              const cells = new Set();
              for (let i = 0; i < 640 * 400; i++)
                if (data[i * 4] !== expected[i * 3] || data[i * 4 + 1] !== expected[i * 3 + 1] ||
                    data[i * 4 + 2] !== expected[i * 3 + 2] || data[i * 4 + 3] !== 255) {
                  first = first || { at: i, got: Array.from(data.slice(i * 4, i * 4 + 4)),
                                     want: Array.from(expected.slice(i * 3, i * 3 + 3)) };
                  cells.add(((i % 640) >> 3) + 1 + "," + (((i / 640) | 0) >> 4) + 1);
                }
              if (first)
                first.cells = Array.from(cells).slice(0, 12);
              return first;
            }
            let last = differs();
            if (!last)
              return done({ ok: true });
            const timer = setTimeout(() => finish(), timeout);
            function finish() {
              window.zukPage.onDraw = null;
              clearTimeout(timer);
              done(last ? { ok: false, why: last } : { ok: true });
            }
            window.zukPage.onDraw = () => { last = differs(); if (!last) finish(); };
        """, base64.b64encode(rgb).decode(), int(timeout * 1000))
        if not result["ok"]:
            why = result["why"]
            if isinstance(why, dict):
                x, y = why["at"] % 640, why["at"] // 640
                why = (f"pixel {x},{y} (cell {x // 8 + 1},{y // 16 + 1}) is {why['got'][:3]}, "
                       f"the harness's {why['want']}; cells that differ: {' '.join(why['cells'])}")
            raise Failure(f"{what}: the canvas is not the harness's picture: {why}")

    # ---- What the browser saw --------------------------------------------------------------
    def console_errors(self):
        return [entry["message"] for entry in self.driver.get_log("browser") if entry["level"] == "SEVERE"]

    def requested_urls(self):
        """Every URL the page asked the network for since the last call."""
        urls = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message.get("method") == "Network.requestWillBeSent":
                urls.append(message["params"]["request"]["url"])
        return urls

    def downloaded(self, name, timeout=10):
        """The bytes of the download `name`, once complete."""
        path = os.path.join(self.downloads, name)
        deadline = time.monotonic() + timeout
        while not os.path.exists(path) or os.path.exists(path + ".crdownload"):
            if time.monotonic() > deadline:
                present = ", ".join(sorted(os.listdir(self.downloads))) or "nothing"
                raise Failure(f"no download named {name!r} (the folder holds {present})")
            time.sleep(0.02)
        with open(path, "rb") as f:
            return f.read()
