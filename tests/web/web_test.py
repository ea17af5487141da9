#!/usr/bin/env python3
"""The web page end to end in headless Chromium: real key events typed into the page, the canvas
read back and compared pixel for pixel with the replay harness's pictures after the same keys, the
application files the page offers as downloads compared byte for byte with the harness's, and the
ways a run ends (Quit and "Run again", Ctrl-Break, a full disk). Every run must leave no console
error and ask the network for nothing but the page's own three files.

Exit status 77 (a skip) only when the web build was never configured (`make web` configures it)."""

import argparse
import os
import resource
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))

sys.path.insert(0, HERE)
import system_python  # noqa: E402

system_python.require_selenium()
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

sys.path.insert(0, os.path.join(HERE, "..", "window"))
import browser  # noqa: E402
import xpictures  # noqa: E402
from browser import Failure  # noqa: E402

# Script tokens of the replay harness and the keys that type them in the browser.
NAMED_KEYS = {"Enter": Keys.RETURN, "Down": Keys.DOWN, "Up": Keys.UP, "Left": Keys.LEFT, "Right": Keys.RIGHT,
              "Esc": Keys.ESCAPE, "Backspace": Keys.BACKSPACE, "Tab": Keys.TAB, "F1": Keys.F1}


class Harness:
    def __init__(self, replay_program, workdir):
        self.replay_program = replay_program
        self.workdir = workdir
        self.runs = 0

    def replay(self, script, full_disk=False):
        """Runs zuk-replay on `script` in a folder of its own; returns the folder, its standard
        output and the paths of its final dumps. A full disk is a file-size limit of 0: every
        write to a file fails as on a full disk, so the dumps come through pipes, which the limit
        does not touch."""
        self.runs += 1
        folder = os.path.join(self.workdir, f"replay{self.runs}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "keys.script"), "w", encoding="utf-8") as f:
            f.write(script + "\n")
        dumps = {kind: os.path.join(folder, f"final.{kind}") for kind in ("png", "cells", "font", "report")}
        pipes = {kind: os.pipe() for kind in dumps} if full_disk else {}
        targets = {kind: f"/dev/fd/{pipes[kind][1]}" if full_disk else path for kind, path in dumps.items()}
        try:
            result = subprocess.run([self.replay_program, "--png", targets["png"], "--cells", targets["cells"],
                                     "--font", targets["font"], "--report", targets["report"], "keys.script"],
                                    cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False,
                                    timeout=120, pass_fds=[w for _, w in pipes.values()],
                                    preexec_fn=no_room if full_disk else None)
            for kind, (read_end, write_end) in list(pipes.items()):
                os.close(write_end)
                del pipes[kind]
                with os.fdopen(read_end, "rb") as pipe, open(dumps[kind], "wb") as out:
                    out.write(pipe.read())
        finally:
            for read_end, write_end in pipes.values():
                os.close(read_end)
                os.close(write_end)
        if not os.path.exists(dumps["png"]) or os.path.getsize(dumps["png"]) == 0:
            raise Failure(f"zuk-replay wrote no picture: {result.stderr.decode(errors='replace')}")
        return folder, result.stdout, dumps


def no_room():
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (0, resource.RLIM_INFINITY))


def tokens_of(script):
    """The tokens of a simple key script: quoted texts, key names, png:FILE and sleep:MS."""
    tokens = []
    for line in script.splitlines():
        line = line.split(";", 1)[0]
        while line.strip():
            line = line.strip()
            if line.startswith('"'):
                end = line.index('"', 1)
                tokens.append(("text", line[1:end]))
                line = line[end + 1:]
            else:
                word, _, line = line.partition(" ")
                if word.startswith("png:"):
                    tokens.append(("png", word[4:]))
                elif word.startswith("text:"):
                    tokens.append(("text-dump", word[5:]))
                elif word.startswith("sleep:"):
                    tokens.append(("sleep", word))
                else:
                    tokens.append(("key", word))
    return tokens


def rows_of_dump(path):
    """The 25 rows of characters of the harness's screen dump, without their trailing blanks."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    start = lines.index("characters") + 1
    rows = [line.split("|", 1)[1] for line in lines[start:] if line[:3].endswith("|")][:25]
    return [row.rstrip(" \u00a0") for row in rows]


def type_tokens(page, tokens, folder):
    """Types the tokens into the page, checking the canvas at each png: token."""
    for kind, value in tokens:
        if kind == "text":
            page.type_text(value)
        elif kind == "key":
            page.press(NAMED_KEYS[value])
        elif kind == "png":
            page.expect_picture(xpictures.read_png(os.path.join(folder, value)).rgb, f"the picture {value}")
        elif kind == "text-dump":
            expected = rows_of_dump(os.path.join(folder, value))
            shown = page.screen_text().split("\n")[:25]
            if shown != expected:
                wrong = next(i for i in range(25) if i >= len(shown) or shown[i] != expected[i])
                raise Failure(f"the text alternative's row {wrong + 1} is "
                              f"{shown[wrong] if wrong < len(shown) else None!r}, the screen's {expected[wrong]!r}")
        # sleep: the page runs on real time; the next picture waits for its frame.


def check_clean(page, what):
    errors = page.console_errors()
    if errors:
        raise Failure(f"{what}: console errors: {errors}")
    allowed = {page.server.url + name for name in browser.PAGE_FILES} | {page.server.url}
    # Chromium's own pages (its new tab) fetch from chrome://; the page's requests are http.
    others = [url for url in page.requested_urls() if url not in allowed and url.startswith(("http", "ws"))]
    if others:
        raise Failure(f"{what}: requests other than the page's own files: {others}")


def final_picture(dumps, report):
    """The harness's last picture, which shows the report where the console wrote it, and the
    exit status."""
    with open(dumps["report"], encoding="utf-8") as f:
        facts = dict(line.split(": ", 1) for line in f.read().splitlines() if ": " in line)
    return xpictures.read_png(dumps["png"]), int(facts["exit-status"])


# The README's walk through the program: both forms filled and named, then Quit.
WALK = """
png:title.png "x"
png:menu.png text:menu.txt Enter
"QuArTz" Enter "Quinn" Enter "23" Enter "555" Enter "KyQ, Nitro" Enter "Six years" Enter
"Nine of ten" Enter "Aphex" Enter "Sable" Enter "Morrow" Enter "Forty kilobytes" Enter
"Because the ink never dries" Enter "and the disk never fills"
png:writer-form.png text:writer-form.txt Enter
"q" "uinn" png:naming.png Enter
Down png:menu-moved.png Enter "Sysop" Enter "Dana" Enter "31" Enter "212" Enter "The Vault" Enter
"+1 212 555 0199" Enter "ANSI Row" Enter "Aphex" Enter "Sable" Enter "Morrow" Enter
"300 / 1:4" Enter "KyQ" Enter "FidoNet" Enter "Twelve nodes" Enter "and a wall of disks" Enter
png:site-form.png "vault" Enter
Up Enter sleep:1100 png:credits.png "y"
"""


def a_walk_through_both_applications(page, harness):
    folder, _, dumps = harness.replay(WALK)
    files = sorted(name for name in os.listdir(folder) if name.endswith(".ZUK"))
    if len(files) != 2:
        raise Failure(f"the harness wrote {files}, not two application files")
    page.open()
    type_tokens(page, tokens_of(WALK), folder)
    page.wait_for("window.zukPage.ended", "the end of the run")
    if page.page("status") != 0:
        raise Failure(f"after Quit the run ended with status {page.page('status')}")
    page.expect_picture(xpictures.read_png(dumps["png"]).rgb, "the final screen after Quit")
    offered = page.page("downloads")
    if sorted(offered) != files:
        raise Failure(f"the page offered {offered}, the harness wrote {files}")
    for name in files:
        with open(os.path.join(folder, name), "rb") as f:
            if page.downloaded(name) != f.read():
                raise Failure(f"the downloaded {name} is not the harness's file")
    check_clean(page, "the walk")

    # A fresh run from the same page: the title again, from the code already fetched.
    if not page.driver.find_element("id", "again").is_displayed():
        raise Failure("no Run again button after Quit")
    page.click("again")
    page.wait_for("window.zukPage.runs === 2 && !window.zukPage.ended", "the second run")
    page.expect_picture(xpictures.read_png(os.path.join(folder, "title.png")).rgb, "the title of a second run")
    page.keys_sent = page.page("keysSeen")
    page.press("x")
    page.expect_picture(xpictures.read_png(os.path.join(folder, "menu.png")).rgb, "the menu of a second run")
    check_clean(page, "the second run")


def ctrl_break_shows_the_report(page, harness):
    """Ctrl-C and the page's Ctrl-Break button end the run as Ctrl-Break does locally."""
    _, report, dumps = harness.replay('" " Down Break')
    expected, status = final_picture(dumps, report)
    for how in ("Ctrl-C", "the button"):
        page.open()
        page.press(" ", Keys.DOWN)
        if how == "Ctrl-C":
            page.press((Keys.CONTROL, "c"))
        else:
            page.click("break")
        page.wait_for("window.zukPage.ended", f"the end of the run after {how}")
        if page.page("status") != status:
            raise Failure(f"after {how} the status is {page.page('status')}, not {status}")
        page.expect_picture(expected.rgb, f"the screen after {how}")
        check_clean(page, how)


def a_full_disk_shows_the_report(page, harness):
    """The page's full-disk switch: writing the application fails, the report is at the cursor
    and no file is offered."""
    answers = 13  # the writer form
    script = '" " Enter ' + '"x" Enter ' * answers + '"AB" Enter'
    _, report, dumps = harness.replay(script, full_disk=True)
    if not report.startswith(b"Runtime error "):
        raise Failure(f"the harness shows no failed step on a full disk: {report!r}")
    expected, status = final_picture(dumps, report)
    page.open()
    page.click("full-disk")
    page.driver.find_element("id", "screen").click()
    type_tokens(page, tokens_of(script), None)
    page.wait_for("window.zukPage.ended", "the end of the run on a full disk")
    if page.page("status") != status:
        raise Failure(f"on a full disk the status is {page.page('status')}, not {status}")
    page.expect_picture(expected.rgb, "the report of the full disk at the cursor")
    if page.page("downloads"):
        raise Failure(f"the page offered {page.page('downloads')} although the write failed")
    check_clean(page, "the full disk")


def bad_input_is_queued_or_ignored(page, harness):
    """A paste of 10,000 characters is typed as the harness types them; keys the program has no
    code for, and a window of 100x100 pixels, change nothing."""
    pasted = "z" * 10000
    _, _, dumps = harness.replay('" " Enter "' + pasted + '"')
    page.open()
    page.press(" ", Keys.RETURN)
    before = page.screen_text()
    page.press(Keys.PAUSE, Keys.META, Keys.NULL)
    if page.screen_text() != before:
        raise Failure("a key the program has no code for changed the screen")
    page.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                {"width": 100, "height": 100, "deviceScaleFactor": 0, "mobile": False})
    try:
        page.wait_for("window.innerWidth === 100", "the page at 100x100 pixels")
        page.paste(pasted)
        page.expect_picture(xpictures.read_png(dumps["png"]).rgb, "the form after the paste")
        scale = page.page("scale")
        if scale != 1:
            raise Failure(f"in a window of 100x100 pixels the scale is {scale}, not 1")
    finally:
        page.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
    check_clean(page, "bad input")


def type_through_the_hidden_input(page):
    """A phone's keyboard sends no usable keydown, only input events on the focused field."""
    page.click("keyboard")
    if page.driver.execute_script("return document.activeElement.id") != "typing":
        raise Failure("the Keyboard button does not focus the hidden input")
    page.driver.execute_script("""
        const typing = document.getElementById("typing");
        typing.value = "Ann\u00e9";
        typing.dispatchEvent(new InputEvent("input", { inputType: "insertText", data: "Ann\u00e9", bubbles: true }));
    """)
    page.wait_until_idle("the program to take the text of the hidden input")
    if page.driver.execute_script("return document.getElementById('typing').value") != "":
        raise Failure("the hidden input keeps what was typed")


def type_with_alt_on_the_keypad(page):
    """The PC's way of typing any code: Alt held, 1 3 0 on the keypad, Alt let go."""
    page.type_text("Ann")
    ActionChains(page.driver).key_down(Keys.ALT).send_keys(Keys.NUMPAD1, Keys.NUMPAD3, Keys.NUMPAD0) \
        .key_up(Keys.ALT).perform()
    page.keys_sent += 3
    page.wait_until_idle("the program to take the code typed with Alt")


def other_ways_to_type(page, harness):
    """A phone's keyboard and Alt with a number type what the harness types for "Ann" and code 130."""
    folder, _, _ = harness.replay('" " Enter "Ann" code:130 text:typed.txt')
    expected = rows_of_dump(os.path.join(folder, "typed.txt"))
    for how in (type_through_the_hidden_input, type_with_alt_on_the_keypad):
        page.open()
        page.press(" ", Keys.RETURN)
        how(page)
        shown = page.screen_text().split("\n")[:25]
        if shown != expected:
            raise Failure(f"{how.__name__}: the screen reads {shown[5]!r}, not {expected[5]!r}")
        check_clean(page, how.__name__)


def a_hidden_page_draws_nothing(page, harness):
    """While the page is hidden the cursor's blinking stops (no timer, no frame); shown again, it
    blinks at once."""
    page.open()
    page.press(" ", Keys.RETURN)
    page.driver.minimize_window()
    try:
        page.wait_for("document.hidden", "the page to be hidden")
        before = page.page("frames")
        time.sleep(1)  # an observation window: four cursor phases would pass on a shown page
        if page.page("frames") != before:
            raise Failure(f"a hidden page drew {page.page('frames') - before} frames in a second")
    finally:
        page.driver.set_window_rect(0, 0, 1100, 800)
    page.wait_for("!document.hidden", "the page to be shown again")
    page.wait_for(f"window.zukPage.frames > {before}", "a frame once the page is shown again")
    check_clean(page, "a hidden page")


def sharp_on_a_dense_screen(harness, workdir, page_folder):
    """At 1.25, 1.5 and 2 device pixels a CSS pixel, the canvas covers a whole number of device
    pixels for each of its own."""
    for device_scale in (1.25, 1.5, 2):
        page = browser.Browser(page_folder, workdir, width=1500, height=1000, device_scale=device_scale)
        try:
            page.open()
            scale = page.page("scale")
            page.wait_for(f"window.zukPage.devicePixels && window.zukPage.devicePixels.width === {640 * scale} && "
                          f"window.zukPage.devicePixels.height === {400 * scale}",
                          f"the canvas to cover {640 * scale}x{400 * scale} device pixels at {device_scale}", timeout=5)
            check_clean(page, f"a screen of {device_scale} device pixels a pixel")
        except Failure as failure:
            raise Failure(f"{failure} (it covers {page.page('devicePixels')})") from None
        finally:
            page.stop()


TESTS = (a_walk_through_both_applications, ctrl_break_shows_the_report, a_full_disk_shows_the_report,
         bad_input_is_queued_or_ignored, other_ways_to_type, a_hidden_page_draws_nothing)
OWN_BROWSER_TESTS = (sharp_on_a_dense_screen,)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True, help="the folder of index.html, zuk.js and zuk.wasm")
    parser.add_argument("--web-build", required=True, help="the Emscripten build folder")
    parser.add_argument("--replay", required=True)
    parser.add_argument("only", nargs="*", help="names of the tests to run (default all)")
    arguments = parser.parse_args()

    if not os.path.exists(os.path.join(arguments.web_build, "CMakeCache.txt")):
        print(f"SKIP: the web build is not configured in {arguments.web_build} (make web)")
        return SKIP
    missing = [name for name in browser.PAGE_FILES if not os.path.exists(os.path.join(arguments.page, name))]
    if missing:
        print(f"FAIL: the web build is configured but {arguments.page} lacks {', '.join(missing)} (make web)")
        return 1
    extra = sorted(set(os.listdir(arguments.page)) - set(browser.PAGE_FILES))
    if extra:
        print(f"FAIL: {arguments.page} holds more than the page's three files: {extra}")
        return 1

    failures = 0
    with tempfile.TemporaryDirectory(prefix="zuk-web-test-") as workdir:
        harness = Harness(arguments.replay, workdir)
        try:
            page = browser.Browser(arguments.page, workdir)
        except Failure as failure:
            print(f"FAIL: {failure}")
            return 1
        try:
            for test in TESTS:
                if arguments.only and test.__name__ not in arguments.only:
                    continue
                try:
                    test(page, harness)
                    print(f"ok: {test.__name__}")
                except Failure as failure:
                    failures += 1
                    print(f"FAIL: {test.__name__}: {failure}")
                    keep = os.environ.get("ZUK_WEB_TEST_KEEP")
                    if keep:
                        page.driver.save_screenshot(os.path.join(keep, f"{test.__name__}.png"))
                        print("  page state:", page.driver.execute_script("return JSON.stringify(window.zukPage)"))
                        print("  screen text:", page.driver.execute_script(
                            "return document.getElementById('screen-text').textContent"))
        finally:
            page.stop()
        for test in OWN_BROWSER_TESTS:
            if arguments.only and test.__name__ not in arguments.only:
                continue
            try:
                test(harness, workdir, arguments.page)
                print(f"ok: {test.__name__}")
            except Failure as failure:
                failures += 1
                print(f"FAIL: {test.__name__}: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
