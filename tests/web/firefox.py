"""Firefox ESR on the web page, driven over WebDriver BiDi: Debian ships no geckodriver, and
Firefox speaks BiDi itself on a WebSocket. A client just large enough for the tests: the
WebSocket's handshake and frames (RFC 6455), BiDi's commands and their answers, and the same
helpers as the Chromium browser (open, js, press, wait_for, expect_picture)."""

import base64
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time

import browser
from browser import Failure

# Preferences of a quiet profile: no first-run pages, no updates, no calls home.
PREFERENCES = {
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.aboutwelcome.enabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "toolkit.telemetry.reportingpolicy.firstRun": False,
    "app.update.disabledForTesting": True,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "extensions.update.enabled": False,
    "browser.download.dir": "",
    "browser.download.folderList": 2,
    "browser.download.useDownloadDir": True,
}


class WebSocket:
    """A client's WebSocket over TCP: text messages only, each sent whole and masked."""

    def __init__(self, host, port, path):
        self.sock = socket.create_connection((host, port), timeout=60)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {path} HTTP/1.1\r\nHost: {host}:{port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise Failure("Firefox closed the WebSocket during its handshake")
            head += chunk
        head, self.buffer = head.split(b"\r\n\r\n", 1)
        if not head.startswith(b"HTTP/1.1 101"):
            raise Failure(f"Firefox refused the WebSocket: {head.splitlines()[0]!r}")

    def send(self, text):
        data = text.encode()
        mask = os.urandom(4)
        if len(data) < 126:
            header = struct.pack("!BB", 0x81, 0x80 | len(data))
        elif len(data) < 65536:
            header = struct.pack("!BBH", 0x81, 0x80 | 126, len(data))
        else:
            header = struct.pack("!BBQ", 0x81, 0x80 | 127, len(data))
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def _read(self, count):
        while len(self.buffer) < count:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise Failure("Firefox closed the WebSocket")
            self.buffer += chunk
        data, self.buffer = self.buffer[:count], self.buffer[count:]
        return data

    def receive(self):
        """The next text message, its fragments joined; pings answered."""
        message = b""
        while True:
            first, second = self._read(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack("!H", self._read(2))[0]
            elif length == 127:
                length = struct.unpack("!Q", self._read(8))[0]
            payload = self._read(length)
            opcode = first & 0x0F
            if opcode == 0x9:  # ping
                self.sock.sendall(struct.pack("!BB", 0x8A, 0x80) + b"\0\0\0\0")
                continue
            if opcode == 0x8:
                raise Failure("Firefox closed the WebSocket")
            message += payload
            if first & 0x80:
                return message.decode()

    def close(self):
        self.sock.close()


class Firefox:
    def __init__(self, page_folder, workdir, width=1100, height=800, zoom=None):
        """`zoom`: Firefox's own scale for every page (1.5 for 150%), given at start as the device
        pixels a CSS pixel (layout.css.devPixelsPerPx), so that devicePixelRatio and the CSS
        viewport change as with the zoom of the menu; the window is then sized by resize(), in
        device pixels. Without it, the viewport is set over BiDi to width x height CSS pixels."""
        program = browser.find_program("ZUK_FIREFOX", ("firefox-esr", "firefox"))
        if program is None:
            raise Failure("Firefox ESR is needed (tools/install-dependencies installs firefox-esr; ZUK_FIREFOX names another)")
        self.server = browser.PageServer(page_folder)
        self.profile = tempfile.mkdtemp(dir=workdir)
        self.downloads = os.path.join(workdir, "firefox-downloads")
        os.makedirs(self.downloads, exist_ok=True)
        preferences = dict(PREFERENCES, **{"browser.download.dir": self.downloads})
        self.zoom = zoom
        if zoom:
            preferences["layout.css.devPixelsPerPx"] = str(zoom)
        with open(os.path.join(self.profile, "user.js"), "w", encoding="utf-8") as f:
            for name, value in preferences.items():
                f.write(f"user_pref({json.dumps(name)}, {json.dumps(value)});\n")
        self.process = subprocess.Popen([program, "--headless", "--no-remote", "--profile", self.profile,
                                         "--remote-debugging-port", "0", f"--width={width}", f"--height={height}"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.port = None
        deadline = time.monotonic() + 60
        for line in self.process.stderr:
            match = re.search(r"WebDriver BiDi listening on ws://[^:]+:(\d+)", line)
            if match:
                self.port = int(match.group(1))
                break
            if time.monotonic() > deadline:
                break
        if self.port is None:
            self.process.kill()
            raise Failure("Firefox did not say where WebDriver BiDi listens")
        threading.Thread(target=self.process.stderr.read, daemon=True).start()
        self.socket = WebSocket("127.0.0.1", self.port, "/session")
        self.next_id = 0
        self.command("session.new", capabilities={})
        self.context = self.command("browsingContext.getTree")["contexts"][0]["context"]
        if zoom:
            # The toolbars' height in CSS pixels, which the scale enlarges as a zoom would not.
            self.toolbars = self.js("return outerHeight - innerHeight;")
            self.resize(width, height)
        else:
            self.command("browsingContext.setViewport", context=self.context,
                         viewport={"width": width, "height": height})
        self.keys_sent = 0

    def resize(self, width, height):
        """The page given what a window of `width` x `height` device pixels shows at the zoom: its
        toolbars as at 100%, the rest divided by the zoom. Firefox makes no window narrower than
        about 500 CSS pixels, nor keeps its toolbars' size when scaled, so the viewport is set
        over BiDi; the scale itself stays Firefox's own."""
        zoom = self.zoom or 1
        self.command("browsingContext.setViewport", context=self.context,
                     viewport={"width": round(width / zoom), "height": round((height - self.toolbars) / zoom)})

    def stop(self):
        try:
            self.command("session.end")
        except Failure:
            pass
        self.socket.close()
        self.process.terminate()
        try:
            self.process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.server.stop()
        shutil.rmtree(self.profile, ignore_errors=True)

    # ---- BiDi ------------------------------------------------------------------------------
    def command(self, method, **parameters):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": parameters}))
        while True:
            message = json.loads(self.socket.receive())
            if message.get("id") != self.next_id:
                continue  # an event: none is subscribed to, but they may come
            if message.get("type") == "error":
                raise Failure(f"Firefox: {method}: {message.get('error')}: {message.get('message')}")
            return message["result"]

    def js(self, body):
        """The value of a function body run in the page, passed through JSON; a promise is awaited."""
        result = self.command("script.evaluate", target={"context": self.context}, awaitPromise=True,
                              expression=f"(async () => JSON.stringify(await (async () => {{ {body} }})()))()")
        if result["type"] != "success":
            raise Failure(f"Firefox: the page's script failed: {result.get('exceptionDetails', {}).get('text')}")
        value = result["result"].get("value")
        return None if value is None else json.loads(value)

    def keys(self, actions):
        self.command("input.performActions", context=self.context,
                     actions=[{"type": "key", "id": "keyboard", "actions": actions}])

    # ---- The page, as browser.Browser offers it ----------------------------------------------
    def open(self):
        self.command("browsingContext.navigate", context=self.context, url=self.server.url, wait="complete")
        self.keys_sent = 0
        self.wait_for("window.zukPage && window.zukPage.frames > 0", "the first frame")

    def page(self, name):
        return self.js(f"return window.zukPage.{name};")

    def wait_for(self, condition, what, timeout=20):
        deadline = time.monotonic() + timeout
        while not self.js(f"return !!({condition});"):
            if time.monotonic() > deadline:
                raise Failure(f"Firefox: timed out waiting for {what}")
            time.sleep(0.01)

    def press(self, *keys):
        """Key events, one key (or modifier and key) at a time, each once the program waits for it."""
        for key in keys:
            if isinstance(key, tuple):
                modifier, other = key
                actions = [{"type": "keyDown", "value": modifier}, {"type": "keyDown", "value": other},
                           {"type": "keyUp", "value": other}, {"type": "keyUp", "value": modifier}]
            else:
                actions = [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
            self.keys(actions)
            self.keys_sent += 1
            self.wait_for(f"window.zukPage.keysSeen >= {self.keys_sent} && (window.zukPage.idle || window.zukPage.ended)",
                          f"the program to take {key!r}")

    def type_text(self, text):
        self.press(*text)

    def expect_picture(self, rgb, what, timeout=10):
        """Until the canvas shows exactly the 640x400 RGB pixels `rgb`, or fails naming a pixel."""
        encoded = base64.b64encode(rgb).decode()
        deadline = time.monotonic() + timeout
        while True:
            why = self.js(f"""
                const expected = Uint8Array.from(atob("{encoded}"), c => c.charCodeAt(0));
                const data = document.getElementById("screen").getContext("2d").getImageData(0, 0, 640, 400).data;
                for (let i = 0; i < 640 * 400; i++)
                  if (data[i * 4] !== expected[i * 3] || data[i * 4 + 1] !== expected[i * 3 + 1] ||
                      data[i * 4 + 2] !== expected[i * 3 + 2] || data[i * 4 + 3] !== 255)
                    return {{ at: i, got: Array.from(data.slice(i * 4, i * 4 + 3)),
                             want: Array.from(expected.slice(i * 3, i * 3 + 3)) }};
                return null;""")
            if why is None:
                return
            if time.monotonic() > deadline:
                x, y = why["at"] % 640, why["at"] // 640
                raise Failure(f"Firefox: {what}: pixel {x},{y} (cell {x // 8 + 1},{y // 16 + 1}) is {why['got']}, "
                              f"the harness's {why['want']}")
            time.sleep(0.05)
