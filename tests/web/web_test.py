#!/usr/bin/env python3
"""The web page end to end in headless Chromium: real key events typed into the page, the canvas
read back and compared pixel for pixel with the replay harness's pictures after the same keys, the
application files the page offers as downloads compared byte for byte with the harness's, and the
ways a run ends (Quit and "Run again", Ctrl-Break, a full disk). Every run must leave no console
error and ask the network for nothing but the page's own three files.

Each scenario runs alone with --only NAME (--list names them). Exit status 77 (a skip) only when
the web build was never configured (`make web` configures it)."""

import argparse
import contextlib
import json
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

sys.path.insert(0, HERE)
import system_python  # noqa: E402

sys.path.insert(0, os.path.join(HERE, "..", "support"))
import scenarios  # noqa: E402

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


def is_decoration(character):
    """Box lines, blocks, shades and the small square: drawn, never read."""
    return "\u2500" <= character <= "\u259f" or character == "\u25a0"


def is_within(inner, outer):
    """Whether the characters of `inner` appear in `outer` in the same order."""
    rest = iter(outer)
    return all(c in rest for c in inner)


def expect_words(page, rows):
    """The text alternative holds, row for row, the letters and digits of the screen's `rows` (in
    order, among the words that say its fields) and none of its decoration; the highlighted item
    of a menu is said as selected."""
    shown = page.screen_text().split("\n")[:25]
    if len(shown) != 25:
        raise Failure(f"the text alternative has {len(shown)} rows")
    for number, (words, row) in enumerate(zip(shown, rows), 1):
        if any(is_decoration(c) for c in words):
            raise Failure(f"the text alternative reads decoration in row {number}: {words!r}")
        said = words.removesuffix(" (selected)")
        if not is_within([c for c in row if c.isalnum()], [c for c in said if c.isalnum()]):
            raise Failure(f"the text alternative's row {number} is {words!r}, the screen's {row!r}")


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
            expect_words(page, rows_of_dump(os.path.join(folder, value)))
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
        if page.focused() != "again":
            raise Failure(f"after {how} the focus is on {page.focused()!r}, not on Run again")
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
    page.click("typing")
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
    page.cdp("Emulation.setDeviceMetricsOverride", width=100, height=100, deviceScaleFactor=0, mobile=False)
    try:
        page.wait_for("window.innerWidth === 100", "the page at 100x100 pixels")
        page.paste(pasted)
        page.expect_picture(xpictures.read_png(dumps["png"]).rgb, "the form after the paste")
        expect_uncropped(page, "a window of 100x100 pixels")
    finally:
        page.cdp("Emulation.clearDeviceMetricsOverride")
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
    folder, _, dumps = harness.replay('" " Enter "Ann" code:130 text:typed.txt')
    expected = rows_of_dump(os.path.join(folder, "typed.txt"))
    for how in (type_through_the_hidden_input, type_with_alt_on_the_keypad):
        page.open()
        page.press(" ", Keys.RETURN)
        how(page)
        page.expect_picture(xpictures.read_png(dumps["png"]).rgb, how.__name__)
        expect_words(page, expected)
        if not page.screen_text().split("\n")[5].startswith("Handle: Ann\u00e9, up to 19 characters"):
            raise Failure(f"{how.__name__}: the field is said as {page.screen_text().split(chr(10))[5]!r}")
        check_clean(page, how.__name__)


# A keyboard that composes: each field's text as the input method builds it up (each step a
# composition update, a shorter one a Backspace within it) and then commits it, or as pasted.
COMPOSED_SCRIPT = '" " Enter "Quinn" Enter "Six years" Enter "23" Enter "555"'
COMPOSED = (
    ("a word", [(["Q", "Qu", "Qui", "Quin", "Quinn"], "Quinn")]),
    ("two words and a space", [(["S", "Si", "Six"], "Six"), ([], " "), (["y", "ye", "yea", "year", "years"], "years")]),
    ("Backspace within the word", [(["2", "24", "2"], "2"), (["3"], "3")]),
    ("a paste", None),
)


def compose_in_chromium(page, steps):
    """Through the DevTools protocol's input method: composition updates, then the commit."""
    for updates, committed in steps:
        for text in updates:
            page.cdp("Input.imeSetComposition", text=text, selectionStart=len(text), selectionEnd=len(text))
        page.cdp("Input.insertText", text=committed)


# The events Firefox's input methods fire, dispatched on the typing input: an `input` for each step
# of the composition, then compositionend and the committing `input` after it.
def firefox_compose_script(steps):
    return """
    const steps = %s;
    const typing = document.getElementById("typing");
    typing.focus();
    for (const [updates, committed] of steps) {
      if (updates.length) {
        typing.dispatchEvent(new CompositionEvent("compositionstart", { data: "", bubbles: true }));
        for (const text of updates) {
          typing.value = text;
          typing.dispatchEvent(new InputEvent("input", { inputType: "insertCompositionText", data: text,
                                                         isComposing: true, bubbles: true }));
        }
        typing.value = committed;
        typing.dispatchEvent(new CompositionEvent("compositionend", { data: committed, bubbles: true }));
        typing.dispatchEvent(new InputEvent("input", { inputType: "insertCompositionText", data: committed,
                                                       isComposing: false, bubbles: true }));
      } else {
        typing.value += committed;
        typing.dispatchEvent(new InputEvent("input", { inputType: "insertText", data: committed, bubbles: true }));
      }
    }
    return true;""" % json.dumps(steps)


PASTE_INTO_TYPING = """
    const data = new DataTransfer();
    data.setData("text/plain", "555");
    document.getElementById("typing").dispatchEvent(
      new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
"""


def composed_text_is_taken_once(page, harness):
    """A keyboard that composes words (as most phones' keyboards do) types each word once, when it
    is committed, as the harness types the same text: no steps of the composition doubled."""
    folder, _, dumps = harness.replay(COMPOSED_SCRIPT)
    page.open()
    page.press(" ", Keys.RETURN)
    page.click("keyboard")
    for number, (what, steps) in enumerate(COMPOSED):
        if steps is None:
            page.js(PASTE_INTO_TYPING)
        else:
            compose_in_chromium(page, steps)
        page.wait_until_idle(f"the program to take {what}")
        if number < len(COMPOSED) - 1:
            page.js("""document.querySelector('#touch-keys [data-code="Enter"]').click();""")
            page.wait_until_idle(f"the Enter after {what}")
    page.expect_picture(xpictures.read_png(dumps["png"]).rgb, "the form after composed text")
    if page.js("return document.getElementById('typing').value") != "":
        raise Failure("the typing input keeps what was composed")
    check_clean(page, "composed text")


def firefox_takes_composed_text_once(harness, workdir, page_folder):
    """In Firefox ESR, the events of a composing keyboard, each step an `input` event, type each
    word once, as the harness types the same text; so does text a keyboard's clipboard pastes."""
    import firefox
    _, _, dumps = harness.replay(COMPOSED_SCRIPT)
    page = firefox.Firefox(page_folder, workdir)
    try:
        page.open()
        page.press(" ", Keys.RETURN)
        for number, (what, steps) in enumerate(COMPOSED):
            # A phone keyboard's clipboard strip pastes with an `input` of its own, no paste event.
            page.js(firefox_compose_script([[[], "555"]]) if steps is None else firefox_compose_script(steps))
            page.wait_for("window.zukPage.idle", f"the program to take {what}")
            if number < len(COMPOSED) - 1:
                page.js("""document.querySelector('#touch-keys [data-code="Enter"]').click(); return true;""")
                page.wait_for("window.zukPage.idle", f"the Enter after {what}")
        page.expect_picture(xpictures.read_png(dumps["png"]).rgb, "the form after composed text")
    finally:
        page.stop()


def a_hidden_page_draws_nothing(page, harness):
    """While the page is hidden nothing is drawn: not the cursor's blinking in a field, not the
    title's spinning prompt, which goes on by the program's own pauses; shown again, it is drawn at
    once."""
    for where, keys in (("at the title", ()), ("in a field", (" ", Keys.RETURN))):
        page.open()
        page.press(*keys)
        page.driver.minimize_window()
        try:
            page.wait_for("document.hidden", "the page to be hidden")
            before = page.page("frames")
            time.sleep(1.5)  # an observation window: a shown page draws the prompt 20 times a second
            if page.page("frames") != before:
                raise Failure(f"{where} a hidden page drew {page.page('frames') - before} frames in 1.5 s")
        finally:
            page.driver.set_window_rect(0, 0, 1100, 800)
        page.wait_for("!document.hidden", "the page to be shown again")
        page.wait_for(f"window.zukPage.frames > {before}", f"a frame {where} once the page is shown again")
    check_clean(page, "a hidden page")


def the_break_button_asks_before_dropping_answers(page, harness):
    """In a form that holds answers the Ctrl-Break button asks once: going on keeps the form and
    its keys, stopping ends the run as Ctrl-Break does; Ctrl-C stops at once, as the program's own
    key; at the menu the button stops at once."""
    dialog = "return document.getElementById('break-dialog').open"
    page.open()
    page.press(" ", Keys.RETURN, "Q")
    page.click("break")
    if not page.js(dialog) or page.page("ended"):
        raise Failure("the Ctrl-Break button ends a form with answers without asking")
    page.driver.find_element("css selector", "#break-dialog button[value=go-on]").click()
    page.wait_for("!document.getElementById('break-dialog').open", "the question to close")
    # The dialog gives the focus back as it closes, a moment after its close event.
    page.wait_for("document.activeElement && document.activeElement.id === 'typing'", "the focus back on the keys")
    if page.page("ended") or page.focused() != "typing":
        raise Failure(f"going on with the form leaves the dialog {page.js(dialog)}, the focus on {page.focused()!r}")
    page.keys_sent = page.page("keysSeen")
    page.press("u")
    if "Handle: Qu," not in page.screen_text():
        raise Failure("after going on the keys do not reach the form")
    page.click("break")
    page.driver.find_element("css selector", "#break-dialog button[value=stop]").click()
    page.wait_for("window.zukPage.ended", "the end of the run after Stop the program")
    if page.page("status") != 255 or page.focused() != "again":
        raise Failure(f"after Stop the program the status is {page.page('status')}, the focus on {page.focused()!r}")
    for keys, how in (((" ", Keys.RETURN, "Q", (Keys.CONTROL, "c")), "Ctrl-C in a form"), ((" ",), "the button at the menu")):
        page.open()
        page.press(*keys)
        if how.startswith("the button"):
            page.click("break")
        page.wait_for("window.zukPage.ended", f"the end of the run after {how}")
        if page.js(dialog):
            raise Failure(f"{how} asks before it stops")
    check_clean(page, "the Ctrl-Break button")


# Dense screens (device pixels a CSS pixel) and windows in which two device pixels for each of the
# screen's fill at least 85% of the room: the page takes the whole multiple there.
DENSE_SCREENS = ((1.25, 1300, 830), (1.5, 1100, 705), (2, 900, 580))


def sharp_on_a_dense_screen(harness, workdir, page_folder):
    """At 1.25, 1.5 and 2 device pixels a CSS pixel, where a whole multiple fills the room well
    enough, the canvas covers a whole number of device pixels for each of its own."""
    for device_scale, width, height in DENSE_SCREENS:
        page = browser.Browser(page_folder, workdir, width=width, height=height, device_scale=device_scale)
        try:
            page.open()
            scale = page.page("scale")
            if not page.page("whole") or scale != 2:
                raise Failure(f"at {device_scale} in {width}x{height} the screen takes {scale} device pixels a pixel "
                              f"of its {page.page('largest')} CSS pixels of room, not 2")
            page.wait_for(f"window.zukPage.devicePixels && window.zukPage.devicePixels.width === {640 * scale} && "
                          f"window.zukPage.devicePixels.height === {400 * scale}",
                          f"the canvas to cover {640 * scale}x{400 * scale} device pixels at {device_scale}", timeout=5)
            check_clean(page, f"a screen of {device_scale} device pixels a pixel")
        except Failure as failure:
            raise Failure(f"{failure} (it covers {page.page('devicePixels')})") from None
        finally:
            page.stop()


# ---- Visitors: keyboard users, phones, screen readers, strict hosts ---------------------------------

def expect_uncropped(page, what):
    """The whole screen lies inside the window's width, and the page cannot be scrolled sideways."""
    box = page.js("""
        const r = document.getElementById("screen").getBoundingClientRect();
        return { left: r.left, right: r.right, top: r.top, width: r.width, inner: window.innerWidth,
                 scroll: document.documentElement.scrollWidth };""")
    if box["left"] < -0.5 or box["right"] > box["inner"] + 0.5 or box["scroll"] > box["inner"]:
        raise Failure(f"{what}: the screen is cropped: {box}")
    return box


def send_chord(page, modifier, key):
    ActionChains(page.driver).key_down(modifier).send_keys(key).key_up(modifier).perform()


def keys_follow_the_focus(page, harness):
    """Keys reach the program only while its screen has the focus; Ctrl-] leaves it for the
    buttons, from where Tab and Shift-Tab go on and Esc, F6 and Down do nothing to the program;
    a click on the screen comes back."""
    page.open()
    page.press(" ")
    page.wait_for("document.getElementById('screen-news').textContent.includes('Apply As Writer (selected)')",
                  "the menu announced")
    menu = page.screen_text()
    send_chord(page, Keys.CONTROL, "]")
    steps = (  # a visitor's key, then where the focus must be
        (Keys.TAB, "keyboard"), ((Keys.SHIFT, Keys.TAB), "break"), (Keys.ESCAPE, "break"), (Keys.F6, "break"),
        (Keys.DOWN, "break"))
    if page.focused() != "break":
        raise Failure(f"Ctrl-] left the focus on {page.focused()!r}, not on the first button")
    for key, where in steps:
        if isinstance(key, tuple):
            send_chord(page, *key)
        else:
            ActionChains(page.driver).send_keys(key).perform()
        if page.focused() != where:
            raise Failure(f"after {key!r} among the buttons the focus is on {page.focused()!r}, not {where!r}")
    page.js("document.activeElement.blur()")
    ActionChains(page.driver).send_keys(Keys.DOWN, Keys.ESCAPE, Keys.F6).perform()
    time.sleep(0.3)  # an observation window: a key taken would redraw the menu within a frame
    if page.screen_text() != menu:
        raise Failure("a key pressed outside the screen reached the program")
    page.click("typing")
    if page.focused() != "typing":
        raise Failure(f"a click on the screen left the focus on {page.focused()!r}")
    page.keys_sent = page.page("keysSeen")
    page.press(Keys.DOWN)
    if "Apply As Site (selected)" not in page.news():
        raise Failure(f"Down on the screen again said {page.news()!r}")
    check_clean(page, "keys and the focus")


# Keys fired at the screen in one burst: whether the browser is kept from acting on each. The list
# is fixed: the same answer for the twentieth as for the first.
BROWSER_KEYS = (
    ({"key": "F5", "code": "F5"}, True),
    ({"key": "Tab", "code": "Tab"}, True),
    ({"key": "w", "code": "KeyW", "ctrlKey": True}, True),
    ({"key": "t", "code": "KeyT", "ctrlKey": True}, True),
    ({"key": "l", "code": "KeyL", "ctrlKey": True}, True),
    ({"key": "+", "code": "Equal", "ctrlKey": True, "shiftKey": True}, False),
    ({"key": "=", "code": "Equal", "ctrlKey": True}, False),
    ({"key": "-", "code": "Minus", "ctrlKey": True}, False),
    ({"key": "0", "code": "Digit0", "ctrlKey": True}, False),
    ({"key": "v", "code": "KeyV", "ctrlKey": True}, False),
    ({"key": "Insert", "code": "Insert", "shiftKey": True}, False),
    ({"key": "r", "code": "KeyR", "metaKey": True}, False),
)


def browser_keys_are_a_fixed_list(page, harness):
    page.open()
    page.press(" ")
    for init, kept in BROWSER_KEYS:
        answers = page.js("""
            const canvas = document.getElementById("screen");
            const answers = [];
            for (let i = 0; i < 20; i++) {
              const event = new KeyboardEvent("keydown", Object.assign({ bubbles: true, cancelable: true }, arguments[0]));
              canvas.dispatchEvent(event);
              answers.push(event.defaultPrevented);
            }
            return answers;""", init)
        if answers != [kept] * 20:
            raise Failure(f"{init}: the browser is kept from it {answers.count(True)} times of 20, "
                          f"{'always' if kept else 'never'} wanted")
    check_clean(page, "browser keys")


def touch(page, x, y):
    for kind in ("touchStart", "touchEnd"):
        page.cdp("Input.dispatchTouchEvent", type=kind, touchPoints=[{"x": x, "y": y}] if kind == "touchStart" else [])


def centre_of(page, element_id):
    return page.js(f"""const r = document.getElementById("{element_id}").getBoundingClientRect();
                       return [r.left + r.width / 2, r.top + r.height / 2];""")


def as_a_phone(page, width, height, ratio, touch_screen=True, orientation=None):
    extra = {"screenOrientation": {"type": orientation, "angle": 0 if orientation.startswith("portrait") else 90}} \
        if orientation else {}
    page.cdp("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=ratio,
             mobile=touch_screen, **extra)
    page.cdp("Emulation.setTouchEmulationEnabled", enabled=touch_screen, maxTouchPoints=5)


def ordinary_screen(page):
    page.cdp("Emulation.clearDeviceMetricsOverride")
    page.cdp("Emulation.setTouchEmulationEnabled", enabled=False)


def a_tap_keeps_the_phones_keyboard(page, harness):
    """A tap on the screen gives the focus to the typing input and nothing takes it back; text and
    the on-screen keys type while it stays there."""
    as_a_phone(page, 390, 844, 3)
    try:
        page.open()
        page.press(" ", Keys.RETURN)
        touch(page, *centre_of(page, "screen"))
        time.sleep(0.2)  # the compatibility mouse events come after the touch
        if page.focused() != "typing":
            raise Failure(f"after a tap on the screen the focus is on {page.focused()!r}")
        page.cdp("Input.insertText", text="Ann")
        page.wait_for("document.getElementById('screen-text').textContent.includes('Handle: Ann,')", "Ann typed")
        for key in ("Backspace", "Enter"):
            page.js(f"""document.querySelector('#touch-keys [data-code="{key}"]').scrollIntoView();""")
            x, y = page.js(f"""const r = document.querySelector('#touch-keys [data-code="{key}"]').getBoundingClientRect();
                               return [r.left + r.width / 2, r.top + r.height / 2];""")
            touch(page, x, y)
            time.sleep(0.2)
            if page.focused() != "typing":
                raise Failure(f"the on-screen {key} moved the focus to {page.focused()!r}")
        page.wait_for("document.getElementById('screen-news').textContent.includes('First Name')",
                      "the on-screen Enter to end the answer")
        if page.page("cursor")["row"] != 7:
            raise Failure(f"after An and Enter the cursor is at {page.page('cursor')}")
        check_clean(page, "a tap")
    finally:
        ordinary_screen(page)


# ---- The screen's size ---------------------------------------------------------------------------

# What the page must give the screen: the largest width whose height fits the viewport too, or the
# whole width where the viewport is this narrow (a phone in portrait, the reflow width); whole
# device pixels only where they fill at least WHOLE_ENOUGH of it; on a phone on its side a column
# of this width at each side for its keys.
NARROW = 480
WHOLE_ENOUGH = 0.85
KEY_COLUMN = 56
BAND_ROW = 16  # CSS pixels a row of the magnified band, at least

MEASURE = """
    const r = document.getElementById("screen").getBoundingClientRect();
    const m = document.getElementById("magnifier");
    const v = window.visualViewport;
    return { width: r.width, height: r.height, left: r.left, right: r.right, top: r.top, bottom: r.bottom,
             vw: document.documentElement.clientWidth, vh: v ? v.height * v.scale : innerHeight, inner: innerWidth,
             ratio: devicePixelRatio, scroll: document.documentElement.scrollWidth,
             band: m.hidden ? null : m.getBoundingClientRect().height / 3,
             at: window.zukPage.band || null, crisp: getComputedStyle(document.getElementById("screen")).imageRendering };"""

SETTLE = "requestAnimationFrame(() => requestAnimationFrame(() => arguments[arguments.length - 1](true)));"


def check_size(box, what, phone_on_its_side=False):
    """The screen's width against the largest that fits; never cropped. Returns its width in device
    pixels."""
    vw, vh, width = box["vw"], box["vh"], box["width"]
    narrow = vw <= NARROW
    largest = vw if narrow else min(vw - (2 * KEY_COLUMN if phone_on_its_side else 0), vh * 640 / 400)
    one = 1 / box["ratio"] + 0.01  # a device pixel, in CSS pixels
    if width > largest + one:
        raise Failure(f"{what}: the screen is {width:.1f} CSS pixels wide, more than the {largest:.1f} that fit: {box}")
    if narrow and width < largest - one:
        raise Failure(f"{what}: the screen is {width:.1f} CSS pixels wide, not the viewport's {largest:.1f}: {box}")
    if width < WHOLE_ENOUGH * largest - one:
        raise Failure(f"{what}: the screen is {width:.1f} CSS pixels wide, under {WHOLE_ENOUGH:.0%} of the "
                      f"{largest:.1f} that fit: {box}")
    if box["left"] < -0.5 or box["right"] > vw + 0.5 or box["scroll"] > vw + 0.5:
        raise Failure(f"{what}: the screen is cropped at a side: {box}")
    if not narrow and (box["top"] < -0.5 or box["bottom"] > vh + 0.5):
        raise Failure(f"{what}: the screen is cropped at the top or the bottom: {box}")
    if box["crisp"] not in ("pixelated", "crisp-edges"):
        raise Failure(f"{what}: the screen is scaled smoothly ({box['crisp']})")
    return width * box["ratio"]


ZOOMS = (1, 1.5, 2, 3, 4)
WINDOWS = ((500, 400), (1280, 720), (1366, 650), (1920, 1080))


def each_zoom_and_window(open_at, check, slack=lambda box: 2):
    """`open_at(zoom, width, height)` gives the page's measures there; the size is checked at each,
    and, zoomed in, never smaller in device pixels than at 100%, but for `slack(box)` device
    pixels (a device pixel or two of rounding)."""
    at_100 = {}
    for zoom in ZOOMS:
        for width, height in WINDOWS:
            what = f"{width}x{height} at {zoom:.0%}"
            box = open_at(zoom, width, height)
            if abs(box["ratio"] - zoom) > 0.01:
                raise Failure(f"{what}: the page is not zoomed: {box['ratio']} device pixels a CSS pixel")
            device = check(box, what)
            if zoom == 1:
                at_100[(width, height)] = device
            elif device < at_100[(width, height)] - slack(box):
                raise Failure(f"{what}: the screen is {device:.0f} device pixels wide, smaller than the "
                              f"{at_100[(width, height)]:.0f} at 100%")


def every_zoom_and_window_in_chromium(harness, workdir, page_folder):
    """Chromium zoomed as a visitor zooms (the profile's default zoom, so that the viewport shrinks
    and the device pixels a CSS pixel grow), in windows from 500x400 to 1920x1080."""
    browsers = {}

    def open_at(zoom, width, height):
        if zoom not in browsers:
            for other in browsers.values():
                other.stop()
            browsers.clear()
            browsers[zoom] = browser.Browser(page_folder, workdir, zoom=zoom)
        page = browsers[zoom]
        page.driver.set_window_size(width, height)
        page.open()
        page.driver.execute_async_script(SETTLE)
        return page.js(MEASURE)

    try:
        each_zoom_and_window(open_at, check_size)
        check_clean(next(iter(browsers.values())), "the zooms")
    finally:
        for page in browsers.values():
            page.stop()


def every_zoom_and_window_in_firefox(harness, workdir, page_folder):
    """Firefox ESR scaled by its own preference at start (the device pixels a CSS pixel, as its
    zoom gives them), the viewport what each window shows at the zoom; then phones' viewports."""
    import firefox
    pages = {}

    def open_at(zoom, width, height):
        if zoom not in pages:
            for other in pages.values():
                other.stop()
            pages.clear()
            pages[zoom] = firefox.Firefox(page_folder, workdir, width, height, zoom=zoom)
        page = pages[zoom]
        page.resize(width, height)
        page.open()
        page.js("await new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done))); return true;")
        return page.js(MEASURE)

    # The viewport's size is whole CSS pixels, and its scroll bar, scaled with the page, grows
    # with the device pixels a CSS pixel as it would not with the menu's zoom.
    def slack(box):
        return 2 + box["ratio"] + (box["inner"] - box["vw"]) * (box["ratio"] - 1)

    page = None
    try:
        each_zoom_and_window(open_at, check_size, slack)
        for other in pages.values():
            other.stop()
        pages.clear()
        page = firefox.Firefox(page_folder, workdir)
        # Phones' viewports both ways (without touch, which Firefox's automation does not give): the
        # screen fills the width in portrait, with the band legible at the title, and fits the
        # height on its side.
        for width, height, ratio in PHONES:
            for w, h in ((width, height), (height, width)):
                page.command("browsingContext.setViewport", context=page.context, viewport={"width": w, "height": h},
                             devicePixelRatio=ratio)
                page.open()
                page.js("await new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done))); "
                        "return true;")
                box = page.js(MEASURE)
                check_size(box, f"{w}x{h} at {ratio}")
                if h > w and (box["band"] is None or box["band"] < BAND_ROW or box["at"]["row"] != 1):
                    raise Failure(f"{w}x{h} at {ratio}: the band at the title is {box['band']} CSS pixels a row, "
                                  f"from {box['at']}")
    finally:
        for other in pages.values():
            other.stop()
        if page:
            page.stop()


# Phones: width, height and device pixels a CSS pixel in portrait.
PHONES = ((360, 740, 2), (390, 844, 3), (412, 915, 2.6))


def band_follows(page, what, row):
    """The magnified band is shown, legible, and holds `row`."""
    box = page.js(MEASURE)
    if box["band"] is None or box["band"] < BAND_ROW:
        raise Failure(f"{what}: the band's rows are {box['band']} CSS pixels high, not at least {BAND_ROW}")
    if not box["at"] or not box["at"]["row"] <= row <= box["at"]["row"] + 2:
        raise Failure(f"{what}: the band shows rows from {box['at']}, not row {row}")


def phones_both_ways(page, harness):
    """Phones in portrait: the screen fills the width at any device pixel ratio, the magnified band
    follows the title's prompt, the menu's highlighted item and the field's cursor, legibly, and a
    tap on it keeps the phone's keyboard; on their side: the screen fits the height and the keys
    stay in view beside it; turned, the page settles without a tap."""
    for width, height, ratio in PHONES:
        for portrait in (True, False):
            w, h = (width, height) if portrait else (height, width)
            what = f"{w}x{h} at {ratio}"
            as_a_phone(page, w, h, ratio, orientation="portraitPrimary" if portrait else "landscapePrimary")
            try:
                page.open()
                page.driver.execute_async_script(SETTLE)
                check_size(page.js(MEASURE), what, phone_on_its_side=not portrait)
                if portrait:
                    band_follows(page, f"{what}, the title", 1)
                    page.press(" ")
                    band_follows(page, f"{what}, the menu", 11)
                    page.press(Keys.DOWN)
                    band_follows(page, f"{what}, the menu moved", 12)
                    page.press(Keys.UP, Keys.RETURN, "Q", "u")
                    band_follows(page, f"{what}, a field", 6)
                    shown = page.js("""
                        const b = window.zukPage.band;
                        const m = document.getElementById("magnifier").getContext("2d").getImageData(0, 0, 320, 48).data;
                        const s = document.getElementById("screen").getContext("2d")
                          .getImageData((b.column - 1) * 8, (b.row - 1) * 16, 320, 48).data;
                        return m.every((v, i) => v === s[i]);""")
                    if not shown:
                        raise Failure(f"{what}: the band is not the screen's rows around the cursor")
                    touch(page, *centre_of(page, "screen"))
                    touch(page, *centre_of(page, "magnifier"))
                    page.driver.execute_async_script(SETTLE)
                    if page.focused() != "typing":
                        raise Failure(f"{what}: a tap on the band moved the focus to {page.focused()!r}")
                else:
                    keys = page.js("""const s = document.getElementById("screen").getBoundingClientRect();
                        return Array.from(document.querySelectorAll("#touch-keys button"), b => {
                          const r = b.getBoundingClientRect();
                          return [b.dataset.code, r.top >= 0 && r.bottom <= innerHeight && r.right <= innerWidth &&
                                  r.width >= 44 && (r.left >= s.right || r.right <= s.left)]; });""")
                    hidden = [code for code, shown in keys if not shown]
                    if hidden:
                        raise Failure(f"{what}: the keys {hidden} are not in view beside the screen")
                check_clean(page, what)
            finally:
                ordinary_screen(page)
    # Turned while a field is typed: the size follows at once, and the screen is whole in view.
    width, height, ratio = PHONES[1]
    as_a_phone(page, width, height, ratio, orientation="portraitPrimary")
    try:
        page.open()
        page.press(" ", Keys.RETURN)
        as_a_phone(page, height, width, ratio, orientation="landscapePrimary")
        page.wait_for(f"window.innerWidth === {height}", "the phone turned")
        page.driver.execute_async_script(SETTLE)
        check_size(page.js(MEASURE), f"turned to {height}x{width}", phone_on_its_side=True)
        as_a_phone(page, width, height, ratio, orientation="portraitPrimary")
        page.wait_for(f"window.innerWidth === {width}", "the phone turned back")
        page.driver.execute_async_script(SETTLE)
        check_size(page.js(MEASURE), f"turned back to {width}x{height}")
    finally:
        ordinary_screen(page)


def paste_by_keyboard_and_menu(page, harness):
    """Ctrl-V pastes the clipboard into the field; the screen's context menu is a text field's (so
    it offers Paste), and what it pastes is typed too."""
    page.open()
    page.press(" ", Keys.RETURN)
    page.cdp("Browser.grantPermissions", permissions=["clipboardReadWrite", "clipboardSanitizedWrite"],
             origin=page.server.url.rstrip("/"))
    page.driver.execute_async_script("navigator.clipboard.writeText('Quin').then(arguments[0], arguments[0]);")
    send_chord(page, Keys.CONTROL, "v")
    page.wait_for("document.getElementById('screen-text').textContent.includes('Handle: Quin,')", "Ctrl-V typed")
    ActionChains(page.driver).context_click(page.driver.find_element("id", "typing")).perform()
    under = page.js("""const r = document.getElementById("screen").getBoundingClientRect();
                       const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
                       return [document.activeElement.id, hit && hit.id];""")
    if under != ["typing", "typing"]:
        raise Failure(f"the screen's context menu is not a text field's: focus and hit are {under}")
    page.js("""const data = new DataTransfer(); data.setData("text/plain", "n");
               document.getElementById("typing").dispatchEvent(
                 new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));""")
    page.wait_for("document.getElementById('screen-text').textContent.includes('Handle: Quinn,')",
                  "the context menu's paste typed")
    covers = page.js("""const t = document.getElementById("typing").getBoundingClientRect();
                        const s = document.getElementById("screen").getBoundingClientRect();
                        return [t.left, t.top, t.width, t.height].map(Math.round).join() ===
                               [s.left, s.top, s.width, s.height].map(Math.round).join();""")
    if not covers:
        raise Failure("the typing input does not cover the screen after the paste")
    check_clean(page, "paste")


def a_text_alternative_worth_hearing(page, harness):
    """Each screen is announced when it is first shown (the title too, after Run again as well),
    without its decoration; a menu move says the item now selected, a key typed says the field's
    question and answer."""
    for run in ("the first run", "a run again"):
        if run == "the first run":
            page.open()
        else:
            page.click("again")
        page.wait_for("document.getElementById('screen-news').textContent.includes('Press a Key To Continue')",
                      f"the title announced in {run}", timeout=3)
        page.keys_sent = page.page("keysSeen")
        page.press("x")
        page.wait_for("document.getElementById('screen-news').textContent.includes('Apply As Writer (selected)')",
                      f"the menu announced in {run}")
        page.press(Keys.DOWN)
        if page.news() != "Apply As Site (selected)\n":
            raise Failure(f"a menu move said {page.news()!r}")
        page.press(Keys.UP, Keys.RETURN)
        if not page.news().endswith("Handle, up to 19 characters\n") or "People You Know" not in page.news():
            raise Failure(f"the form was announced as {page.news()!r}")
        page.press("Q")
        if page.news() != "Q\n":
            raise Failure(f"a key in the field said {page.news()!r}")
        said = page.page("announced")
        decorated = [text for text in said if any(is_decoration(c) for c in text)]
        if decorated:
            raise Failure(f"decoration was announced: {decorated[0]!r}")
        page.press((Keys.CONTROL, "c"))
        page.wait_for("window.zukPage.ended", "the end of the run")
    check_clean(page, "the text alternative")


# What a screen reader user hears, step by step: the element that has the focus (its role and name,
# from the browser's accessibility tree) and what the live regions said. Compared with a golden
# file beside this script, which reads as a transcript.
GOLDEN_HEARD = os.path.join(HERE, "screen_reader.golden")
HEARD_STEPS = (
    ("At the title", ()),
    ("At the menu, after Down", (" ", Keys.DOWN)),
    ("In the first field, after a key", (Keys.UP, Keys.RETURN, "Q")),
    ("In Age, after its third key", (Keys.RETURN, "F", Keys.RETURN, "1", "2", "3")),
    ("In Age, after a fourth key", ("4",)),
    ("At the end, after Ctrl-C", ((Keys.CONTROL, "c"),)),
)


def focused_node(page):
    """The role, name and description of the focused element, as the accessibility tree has them."""
    focused = None
    for node in page.cdp("Accessibility.getFullAXTree")["nodes"]:
        if node.get("role", {}).get("value") != "RootWebArea" and \
                any(p["name"] == "focused" and p["value"].get("value") for p in node.get("properties", [])):
            focused = {key: node.get(key, {}).get("value", "") for key in ("role", "name", "description")}
    return focused


def live_regions(page):
    """The live regions the accessibility tree has, by their politeness."""
    live = []
    for node in page.cdp("Accessibility.getFullAXTree")["nodes"]:
        for p in node.get("properties", []):
            if p["name"] == "live" and p["value"].get("value") in ("polite", "assertive"):
                live.append(node.get("role", {}).get("value", ""))
    return live


def what_a_screen_reader_hears(page, harness):
    """The focused element is a text box a screen reader types into, named as the screen and
    described by the page's instructions; the live regions say each screen once, a field's question
    once, then each key's change and a full field; at the end the focus is on Run again and the
    status says how the run ended. The transcript is the golden file's."""
    page.open()
    page.wait_for("window.zukPage.announced.join('').includes('Press a Key To Continue')", "the title's prompt said")
    heard = []
    said_before = 0
    for step, keys in HEARD_STEPS:
        page.press(*keys)
        if keys and keys[-1] == (Keys.CONTROL, "c"):
            page.wait_for("window.zukPage.ended", "the end of the run")
        node = focused_node(page)
        heard.append(f"{step}:")
        heard.append(f"  focus: {node['role']} \"{node['name']}\"" if node else "  focus: nothing")
        if step == "At the title":
            heard.append(f"  described as: {node['description']}")
        announced = page.page("announced")
        said = [line for news in announced[said_before:] for line in news.rstrip("\n").split("\n")]
        said_before = len(announced)
        if said:
            heard.append("  said: " + "\n        ".join(said))
        status = page.js("return document.getElementById('status').textContent")
        if status:
            heard.append(f"  status: {status}")
    if sorted(live_regions(page)) != ["generic", "status", "status"]:
        raise Failure(f"the live regions are {live_regions(page)}")
    with open(GOLDEN_HEARD, encoding="utf-8") as f:
        golden = f.read().rstrip("\n").split("\n")
    heard = "\n".join(heard).split("\n")
    if heard != golden:
        raise Failure("a screen reader hears:\n" + "\n".join(heard) + "\n\nnot, as " + GOLDEN_HEARD + " says:\n" +
                      "\n".join(golden))
    check_clean(page, "a screen reader")


def a_text_view_for_those_who_cannot_read_the_colours(page, harness):
    """The text view shows the screen's words instead of its picture, large and white on black;
    the keys go to the program as before, and the file it writes is the harness's."""
    script = '" " Enter ' + '"x" Enter ' * 13 + '"ab" Enter'
    folder, _, _ = harness.replay(script)
    page.open()
    page.click("text-view")
    looks = page.js("""const t = getComputedStyle(document.getElementById("screen-text"));
                       return [getComputedStyle(document.getElementById("screen")).display, t.color,
                               t.backgroundColor, parseFloat(t.fontSize), document.activeElement.id];""")
    if looks[:3] != ["none", "rgb(255, 255, 255)", "rgb(0, 0, 0)"] or looks[3] < 20 or looks[4] != "typing":
        raise Failure(f"the text view shows {looks}")
    page.keys_sent = page.page("keysSeen")
    page.press(" ", Keys.RETURN, "Q")
    shown = page.driver.find_element("id", "screen-text").text
    if "Handle: Q, up to 19 characters" not in shown or "[" in shown:
        raise Failure(f"the text view reads {shown!r}")
    typed_in = page.js("return Array.from(document.querySelectorAll('#screen-text .cursor-row'), r => r.textContent)")
    if typed_in != ["Handle: Q, up to 19 characters  People You Know"]:
        raise Failure(f"the text view marks {typed_in} as the row being typed")
    page.press(Keys.BACKSPACE)
    page.paste("x\n" * 13 + "ab\n")
    page.wait_for("window.zukPage.downloads.length === 1", "the file")
    with open(os.path.join(folder, "ab.ZUK"), "rb") as f:
        if page.downloaded("ab.ZUK") != f.read():
            raise Failure("the file written in the text view is not the harness's")
    os.remove(os.path.join(page.downloads, "ab.ZUK"))
    page.click("text-view")
    check_clean(page, "the text view")


def frames_in(page, seconds):
    before = page.page("frames")
    time.sleep(seconds)  # an observation window: the title's prompt spins 20 times a second
    return page.page("frames") - before


def motion_stands_still(page, harness):
    """With reduced motion asked for, or the switch on, nothing moves: no frame at the title's
    spinning prompt nor for a field's cursor; off again, the screen moves again."""
    page.cdp("Emulation.setEmulatedMedia", features=[{"name": "prefers-reduced-motion", "value": "reduce"}])
    try:
        page.open()
        if not page.js("return document.getElementById('still').checked"):
            raise Failure("reduced motion does not turn the still switch on")
        page.wait_until_idle("the title's prompt")
        drawn = frames_in(page, 2)
        if drawn:
            raise Failure(f"with reduced motion the title drew {drawn} frames in 2 s")
        page.press(" ", Keys.RETURN)
        time.sleep(0.2)
        drawn = frames_in(page, 1)
        if drawn:
            raise Failure(f"with reduced motion a field drew {drawn} frames in 1 s")
    finally:
        page.cdp("Emulation.setEmulatedMedia", features=[{"name": "prefers-reduced-motion", "value": "no-preference"}])
    page.wait_for("!document.getElementById('still').checked", "the switch off with the system's wish")
    if not frames_in(page, 1):
        raise Failure("the cursor stands still once motion is allowed again")
    page.open()
    page.wait_until_idle("the title's prompt")
    page.click("still")
    time.sleep(0.2)
    drawn = frames_in(page, 2)
    if drawn:
        raise Failure(f"with the switch on the title drew {drawn} frames in 2 s")
    page.click("still")
    if not frames_in(page, 1):
        raise Failure("the title stands still with the switch off")
    check_clean(page, "motion")


def small_things(page, harness):
    """A heading and a description; a visible focus on the screen; a half-filled form asks before
    the page is left; two files of one name are told apart in the list."""
    page.open()
    if page.js("return document.querySelectorAll('h1').length") != 1 or \
            not page.js("return (document.querySelector('meta[name=description]') || {}).content"):
        raise Failure("the page has no heading or no description")
    page.click("typing")
    if page.js("return getComputedStyle(document.getElementById('screen')).outlineStyle") == "none":
        raise Failure("the screen shows no focus")
    leaving = "const e = new Event('beforeunload', { cancelable: true }); window.dispatchEvent(e); return e.defaultPrevented;"
    page.press(" ", Keys.RETURN)
    if page.js(leaving):
        raise Failure("an empty form asks before the page is left")
    page.press("Q")
    if not page.js(leaving):
        raise Failure("a half-filled form does not ask before the page is left")
    form = "x\n" * 13 + "ab\n"
    page.press(Keys.BACKSPACE)
    page.paste(form)
    page.wait_for("window.zukPage.downloads.length === 1", "the first file")
    page.press(Keys.RETURN)
    page.paste(form)
    page.wait_for("window.zukPage.downloads.length === 2", "the second file")
    entries = page.js("return Array.from(document.querySelectorAll('#file-list li'), li => li.textContent)")
    if len(set(entries)) != 2 or not all(entry.startswith("ab.ZUK") for entry in entries):
        raise Failure(f"two files of one name read {entries}")
    if page.js(leaving):
        raise Failure("the menu after a saved file asks before the page is left")
    check_clean(page, "small things")


def without_scripts_only_the_sentence(page, harness):
    page.cdp("Emulation.setScriptExecutionDisabled", value=True)
    try:
        page.driver.get(page.server.url)
        shown = page.driver.find_element("tag name", "main").text
    finally:
        page.cdp("Emulation.setScriptExecutionDisabled", value=False)
    if "JavaScript" not in shown or "Ctrl-Break" in shown or "Keys go to" in shown:
        raise Failure(f"without JavaScript the page shows {shown!r}")


def a_page_opened_as_a_file(page, harness):
    page.driver.get("file://" + os.path.join(os.path.abspath(page.page_folder), "index.html"))
    page.wait_for("document.getElementById('status').textContent.includes('python3 -m http.server')",
                  "the page to say it must be served")


def axe_source():
    """axe-core at the version tools/install-dependencies installs, from npm's global folder."""
    with open(os.path.join(HERE, "..", "..", "tools", "install-dependencies"), encoding="utf-8") as f:
        version = next(line.split("=", 1)[1].strip() for line in f if line.startswith("axe_version="))
    root = subprocess.run(["npm", "root", "--global"], stdout=subprocess.PIPE, text=True, check=False).stdout.strip()
    folder = os.path.join(root, "axe-core")
    try:
        with open(os.path.join(folder, "package.json"), encoding="utf-8") as f:
            installed = json.load(f)["version"]
        with open(os.path.join(folder, "axe.min.js"), encoding="utf-8") as f:
            source = f.read()
    except OSError:
        raise Failure(f"axe-core {version} is not installed (tools/install-dependencies installs it)") from None
    if installed != version:
        raise Failure(f"axe-core {installed} is installed, not {version} (tools/install-dependencies)")
    return source


def no_accessibility_violations(page, harness):
    """axe-core finds nothing at the title, in a field, in the text view and at the end of a run."""
    source = axe_source()
    page.open()
    for where, keys in (("the title", ()), ("a field", (" ", Keys.RETURN, "Q")), ("the text view", ()),
                        ("the end", ((Keys.CONTROL, "c"),))):
        if where == "the text view":
            page.click("text-view")
        page.press(*keys)
        if where == "the end":
            page.wait_for("window.zukPage.ended", "the end of the run")
        if not page.js("return !!window.axe"):
            page.js(source)
        result = page.driver.execute_async_script("""
            const done = arguments[0];
            axe.run(document, { resultTypes: ["violations"] })
              .then(r => done(r.violations.map(v => v.id + ": " + v.help + " (" +
                                               v.nodes.map(n => n.target.join(" ")).join(", ") + ")")))
              .catch(e => done(["axe failed: " + e]));""")
        if result:
            raise Failure(f"at {where}: {'; '.join(result)}")


STRICT_POLICY = "script-src 'self' 'wasm-unsafe-eval'; style-src 'self'"


def a_strict_host(harness, workdir, page_folder):
    """Served with a Content-Security-Policy that forbids inline styles and scripts: the page looks
    and works the same."""
    server = browser.HeaderServer(page_folder, headers={"Content-Security-Policy": STRICT_POLICY})
    page = browser.Browser(page_folder, workdir, server=server)
    try:
        page.open()
        looks = page.js("""return [getComputedStyle(document.body).backgroundColor,
                                   getComputedStyle(document.getElementById("typing")).opacity === "0",
                                   getComputedStyle(document.getElementById("screen-text")).position];""")
        if looks != ["rgb(0, 0, 0)", True, "absolute"]:
            raise Failure(f"under a strict policy the page's style is missing: {looks}")
        page.press(" ", Keys.RETURN, "Q")
        if page.news() != "Q\n":
            raise Failure(f"under a strict policy a key in the field said {page.news()!r}")
        check_clean(page, "a strict host")
    finally:
        page.stop()


# In Firefox: the pictures after keys of every kind, named keys and an extended key kept in the
# answer as two characters, then Ctrl-C.
FIREFOX_KEYS = """
png:title.png "x" png:menu.png Down png:moved.png Up Enter "Ab" Tab Esc F1 Left "\u00e9" Backspace
"Qz" png:field.png
"""


def firefox_draws_and_types_as_chromium(harness, workdir, page_folder):
    """Firefox ESR, over WebDriver BiDi, shows the harness's pictures after the same keys, and
    Ctrl-C ends the run with the harness's report."""
    import firefox
    folder, _, _ = harness.replay(FIREFOX_KEYS)
    _, report, dumps = harness.replay(FIREFOX_KEYS + " Break")
    expected, status = final_picture(dumps, report)
    page = firefox.Firefox(page_folder, workdir)
    try:
        page.open()
        type_tokens(page, tokens_of(FIREFOX_KEYS), folder)
        page.press((Keys.CONTROL, "c"))
        page.wait_for("window.zukPage.ended", "the end of the run after Ctrl-C")
        if page.page("status") != status:
            raise Failure(f"Firefox: after Ctrl-C the status is {page.page('status')}, not {status}")
        page.expect_picture(expected.rgb, "the screen after Ctrl-C")
    finally:
        page.stop()


# ---- Sending each application to the group's receiver ------------------------------------------

def json_reply(status, document, **headers):
    return status, dict({"Content-Type": "application/json"}, **headers), json.dumps(document).encode()


# The stand-in receiver's answer, what the file's entry must then say, and whether the page tries
# again by itself (and offers to send now).
BY_HAND = "The downloaded \u00e9b.ZUK is your application: send that file to the group by hand."
RECEIVER_ANSWERS = (
    (json_reply(201, {"stored": "\u00e9b-2.ZUK", "message": "Stored as \u00e9b-2.ZUK."}),
     "sent to the group, which stored it as \u00e9b-2.ZUK.", False),
    (json_reply(400, {"error": "answer 3 is longer than its field"}),
     "not sent: answer 3 is longer than its field. " + BY_HAND, False),
    (json_reply(503, {"error": "the inbox is full"}),
     "not sent yet: the inbox is full. The page sends it by itself at", True),
    (json_reply(429, {"error": "too many applications this hour"}, **{"Retry-After": "120"}),
     "not sent yet: the group takes no more applications for now. The page sends it by itself at", True),
    ((404, {"Content-Type": "text/html"}, b"<h1>Not Found</h1>"),
     "not sent: the receiver answered 404 Not Found. " + BY_HAND, False),
    (None, "not sent yet: the group's receiver could not be reached. The page sends it by itself at", True),
)


class StandIn:
    """A receiver that answers as told and keeps what it was sent."""

    def __init__(self):
        self.answer = None
        self.delay = 0
        self.requests = []

    def __call__(self, method, path, headers, body):
        self.requests.append({"method": method, "path": path, "type": headers.get("Content-Type"), "body": body})
        time.sleep(self.delay)
        return self.answer if self.answer is not None else (None, {}, b"")


def fill_a_writer_form(page, name):
    """The title's key, the menu's Enter, thirteen answers and the name, by paste."""
    page.press(" ", Keys.RETURN)
    page.paste("x\n" * 13 + name + "\n")


def hosted_page(workdir, page_folder, inbox="inbox"):
    """A copy of the page whose index.html names a receiver, as a host adds one by hand."""
    hosted = os.path.join(workdir, "hosted-page")
    shutil.copytree(page_folder, hosted, dirs_exist_ok=True)
    index = os.path.join(hosted, "index.html")
    with open(os.path.join(page_folder, "index.html"), encoding="utf-8") as f:
        text = f.read()
    with open(index, "w", encoding="utf-8") as f:
        f.write(text.replace("<title>", f'<meta name="zuk-inbox" content="{inbox}">\n<title>', 1))
    return hosted


LEAVING = "const e = new Event('beforeunload', { cancelable: true }); window.dispatchEvent(e); return e.defaultPrevented;"
LAST = "window.zukPage.sent[window.zukPage.sent.length - 1]"


def applications_reach_the_group(harness, workdir, page_folder):
    """With a zuk-inbox added to index.html by hand, each file is posted to it (its name as code
    page bytes, an id of its own, its bytes exactly) while the program goes on, and the list says
    where it went or why not, and what to do with the download; where trying again may help, the
    page does so by itself and says when. The download stays in every case."""
    hosted = hosted_page(workdir, page_folder)
    receiver = StandIn()
    server = browser.HeaderServer(hosted, routes={"/inbox": receiver})
    page = browser.Browser(hosted, workdir, server=server)
    entry = "return document.querySelector('#file-list li:last-child').textContent"
    try:
        for number, (answer, says, again) in enumerate(RECEIVER_ANSWERS):
            receiver.answer = answer
            receiver.delay = 1.5 if number == 0 else 0
            page.open()
            fill_a_writer_form(page, "\u00e9b")
            page.wait_for("window.zukPage.downloads.length === 1", "the file offered")
            if number == 0:
                # The program goes on while the file is on its way, and leaving the page asks.
                page.press(Keys.DOWN)
                if page.js(f"return {LAST}.outcome") != "pending" or "Apply As Site (selected)" not in page.news():
                    raise Failure(f"the program waited for the receiver: {page.js(f'return {LAST}.outcome')}, "
                                  f"{page.news()!r}")
                if not page.js(LEAVING):
                    raise Failure("leaving the page while an application is on its way asks nothing")
            page.wait_for(f"{LAST}.outcome !== 'pending'", f"the receiver's answer {number}")
            shown = page.js(entry)
            if says not in shown:
                raise Failure(f"after the answer {answer and answer[0]} the entry reads {shown!r}, not {says!r}")
            heard = page.js("return document.getElementById('send-news').textContent")
            if says not in heard:
                raise Failure(f"after the answer {answer and answer[0]} the live region said {heard!r}")
            if page.js(f"return {LAST}.outcome === 'waiting'") != again or \
                    page.js("return !!document.querySelector('#file-list li:last-child button.send-now')") != again:
                raise Failure(f"after the answer {answer and answer[0]} the page {'does not try' if again else 'tries'} "
                              "again by itself")
            if page.js(LEAVING) != (number != 0):
                raise Failure(f"after the answer {answer and answer[0]} leaving the page "
                              f"{'asks nothing' if number else 'asks'}")
            sent = receiver.requests[-1]
            downloaded = page.downloaded("\u00e9b.ZUK")
            os.remove(os.path.join(page.downloads, "\u00e9b.ZUK"))
            query = sent["path"].split("?", 1)[1].split("&")
            if (sent["method"], sent["type"], query[0]) != ("POST", "application/octet-stream", "name=%C3%A9b") or \
                    not re.fullmatch(r"id=[0-9a-f]{32}", query[1]) or sent["body"] != downloaded:
                raise Failure(f"the receiver was sent {sent['method']} {sent['path']} ({sent['type']}), "
                              f"{len(sent['body'])} bytes, the download {len(downloaded)}")
            if answer is None:
                receiver.answer = RECEIVER_ANSWERS[0][0]
                page.driver.find_element("css selector", "#file-list li:last-child button.send-now").click()
                page.wait_for(f"{LAST}.outcome === 'sent'", "the file sent on Send now")
                if RECEIVER_ANSWERS[0][1] not in page.js(entry) or receiver.requests[-1]["body"] != downloaded or \
                        receiver.requests[-1]["path"] != sent["path"]:
                    raise Failure(f"after Send now the entry reads {page.js(entry)!r}, sent {receiver.requests[-1]['path']}")
        errors = [e for e in page.console_errors() if "/inbox" not in e]
        if errors:
            raise Failure(f"console errors: {errors}")
    finally:
        page.stop()


class Receiver:
    """zuk-receive run as a web server runs it, over an inbox of its own. Each application (by
    the name it is sent under) has a plan: what becomes of each of its requests in turn --
    "store" (the receiver's answer), "slow" (stored, then answered 40 s later), "lost" (stored,
    then the connection drops before the answer), "down" (the connection drops, the receiver
    never runs), "limit" (429 with Retry-After: 2, as a busy server answers)."""

    def __init__(self, program, inbox, plans):
        self.program = program
        self.inbox = inbox
        self.plans = {name: list(steps) for name, steps in plans.items()}
        self.requests = []

    def __call__(self, method, path, headers, body):
        query = path.split("?", 1)[1] if "?" in path else ""
        name = dict(pair.split("=", 1) for pair in query.split("&") if "=" in pair).get("name", "")
        steps = self.plans.get(name, [])
        step = steps.pop(0) if len(steps) > 1 else (steps[0] if steps else "store")
        self.requests.append((name, step))
        if step == "down":
            return None, {}, b""
        if step == "limit":
            return json_reply(429, {"error": "too many applications at once"}, **{"Retry-After": "2"})
        environment = {"GATEWAY_INTERFACE": "CGI/1.1", "REQUEST_METHOD": method, "QUERY_STRING": query,
                       "CONTENT_LENGTH": str(len(body)), "CONTENT_TYPE": headers.get("Content-Type", ""),
                       "REMOTE_ADDR": "127.0.0.1", "SERVER_SOFTWARE": "test", "ZUK_INBOX": self.inbox,
                       "ZUK_CONFIG": "/dev/null", "PATH": os.environ.get("PATH", "/usr/bin")}
        ran = subprocess.run([self.program], input=body, env=environment, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, check=False, timeout=30)
        head, _, answer = ran.stdout.partition(b"\r\n\r\n")
        lines = head.decode().split("\r\n")
        status = int(lines[0].split()[1])
        reply_headers = dict(line.split(": ", 1) for line in lines[1:])
        if step == "lost":
            return None, {}, b""
        if step == "slow":
            time.sleep(40)  # a server this slow to answer: the page must wait for it
        return status, reply_headers, answer


# What each application meets on its way, and what its entry says at each step, in order
# (HH:MM:SS stands for a time of day in the browser's way, N for a number of seconds).
ON_THE_WAY = {
    "SLOW": (["slow"], ["sending to the group…", "sent to the group, which stored it as SLOW.ZUK."]),
    "LIMIT": (["limit", "store"], [
        "sending to the group…",
        "not sent yet: the group takes no more applications for now. The page sends it by itself at HH:MM:SS "
        "(in N seconds) if it stays open. The downloaded LIMIT.ZUK is your application: send that file to the "
        "group by hand.",
        "sending to the group again…", "sent to the group, which stored it as LIMIT.ZUK."]),
    "DOWN": (["down", "down", "store"], [
        "sending to the group…",
        "not sent yet: the group's receiver could not be reached. The page sends it by itself at HH:MM:SS "
        "(in N seconds) if it stays open. The downloaded DOWN.ZUK is your application: send that file to the "
        "group by hand.",
        "sending to the group again…",
        "not sent yet: the group's receiver could not be reached. The page sends it by itself at HH:MM:SS "
        "(in N seconds) if it stays open. The downloaded DOWN.ZUK is your application: send that file to the "
        "group by hand.",
        "sending to the group again…", "sent to the group, which stored it as DOWN.ZUK."]),
    "LOST": (["lost", "store"], [
        "sending to the group…",
        "not sent yet: the group's receiver could not be reached. The page sends it by itself at HH:MM:SS "
        "(in N seconds) if it stays open. The downloaded LOST.ZUK is your application: send that file to the "
        "group by hand.",
        "sending to the group again…", "sent to the group, which stored it as LOST.ZUK."]),
}


def nothing_lost_or_doubled_on_the_way(harness, workdir, page_folder, receive_program):
    """Four applications, one after the other, to the real zuk-receive behind a server that is slow
    (40 s), busy (429, Retry-After 2), down and back, and that loses an answer after the store: the
    page keeps each until it is sent, saying so at every step, asks before it is left meanwhile, and
    the inbox ends with one file for each application."""
    inbox = os.path.join(workdir, "inbox")
    os.makedirs(inbox)
    hosted = hosted_page(workdir, page_folder)
    receiver = Receiver(receive_program, inbox, {name: plan for name, (plan, _) in ON_THE_WAY.items()})
    server = browser.HeaderServer(hosted, routes={"/inbox": receiver})
    page = browser.Browser(hosted, workdir, server=server)
    try:
        page.open()
        page.press(" ")
        for name in ON_THE_WAY:
            page.press(Keys.RETURN)
            page.paste("x\n" * 13 + name + "\n")
        page.wait_for(f"window.zukPage.sent.length === {len(ON_THE_WAY)}", "every application on its way")
        if not page.js(LEAVING):
            raise Failure("leaving the page with applications on their way asks nothing")
        page.wait_for("window.zukPage.sent.every(a => a.outcome === 'sent')", "every application sent", timeout=90)
        if page.js(LEAVING):
            raise Failure("leaving the page asks although every application was sent")
        said = page.js("return window.zukPage.sent.map(a => [a.name, a.history])")
        for name, history in said:
            expected = ON_THE_WAY[name.removesuffix(".ZUK")][1]
            heard = [re.sub(r"\(in \d+ seconds\)", "(in N seconds)", re.sub(r"\d\d?:\d\d:\d\d( ?[AP]M)?", "HH:MM:SS", line))
                     for line in history]
            if heard != expected:
                raise Failure(f"{name} said, in turn:\n  " + "\n  ".join(heard) + "\nnot:\n  " + "\n  ".join(expected))
        stored = sorted(entry for entry in os.listdir(inbox) if not entry.startswith(".") and entry != "received.log")
        if stored != sorted(name + ".ZUK" for name in ON_THE_WAY):
            raise Failure(f"the inbox holds {stored}; the receiver was asked {receiver.requests}")
        with open(os.path.join(inbox, "received.log"), encoding="utf-8") as f:
            logged = f.read().splitlines()
        if len(logged) != len(ON_THE_WAY):
            raise Failure(f"the inbox's log has {len(logged)} lines: {logged}")
        for name in ON_THE_WAY:
            with open(os.path.join(inbox, name + ".ZUK"), "rb") as f:
                if f.read() != page.downloaded(name + ".ZUK"):
                    raise Failure(f"the stored {name}.ZUK is not the download")
    finally:
        page.stop()


def without_an_inbox_nothing_is_sent(page, harness):
    page.open()
    fill_a_writer_form(page, "ab")
    page.wait_for("window.zukPage.downloads.length === 1", "the file offered")
    if "nothing is sent anywhere" not in page.js("return document.getElementById('files').textContent") or \
            page.page("sent"):
        raise Failure("without a zuk-inbox the page sends the file or says it would")
    check_clean(page, "no inbox")


TESTS = (a_walk_through_both_applications, ctrl_break_shows_the_report, a_full_disk_shows_the_report,
         bad_input_is_queued_or_ignored, other_ways_to_type, a_hidden_page_draws_nothing,
         keys_follow_the_focus, browser_keys_are_a_fixed_list, a_tap_keeps_the_phones_keyboard,
         phones_both_ways, paste_by_keyboard_and_menu, a_text_alternative_worth_hearing,
         what_a_screen_reader_hears, a_text_view_for_those_who_cannot_read_the_colours,
         the_break_button_asks_before_dropping_answers,
         motion_stands_still, small_things, without_scripts_only_the_sentence, a_page_opened_as_a_file,
         no_accessibility_violations, without_an_inbox_nothing_is_sent, composed_text_is_taken_once)
OWN_BROWSER_TESTS = (sharp_on_a_dense_screen, a_strict_host, firefox_draws_and_types_as_chromium,
                     firefox_takes_composed_text_once, every_zoom_and_window_in_chromium,
                     every_zoom_and_window_in_firefox, applications_reach_the_group)
# Scenarios that run the receiver too.
RECEIVER_TESTS = (nothing_lost_or_doubled_on_the_way,)


class Session:
    """What a scenario works with: the harness, a scratch folder, the page's folder, and one
    browser on the page, started when a scenario first asks for it."""

    def __init__(self, replay, workdir, page_folder):
        self.harness = Harness(replay, workdir)
        self.workdir = workdir
        self.page_folder = page_folder
        self.browser = None

    def page(self):
        if self.browser is None:
            self.browser = browser.Browser(self.page_folder, self.workdir)
        return self.browser

    def stop(self):
        if self.browser is not None:
            self.browser.stop()


@contextlib.contextmanager
def session(arguments):
    parser = argparse.ArgumentParser(prog="web_test.py")
    parser.add_argument("--page", required=True, help="the folder of index.html, zuk.js and zuk.wasm")
    parser.add_argument("--web-build", required=True, help="the Emscripten build folder")
    parser.add_argument("--replay", required=True)
    parser.add_argument("--receive", required=True, help="zuk-receive, the group's receiver")
    options = parser.parse_args(arguments)
    if not os.path.exists(os.path.join(options.web_build, "CMakeCache.txt")):
        raise scenarios.Skip(f"the web build is not configured in {options.web_build} (make web)")
    missing = [name for name in browser.PAGE_FILES if not os.path.exists(os.path.join(options.page, name))]
    if missing:
        raise Failure(f"the web build is configured but {options.page} lacks {', '.join(missing)} (make web)")
    extra = sorted(set(os.listdir(options.page)) - set(browser.PAGE_FILES))
    if extra:
        raise Failure(f"{options.page} holds more than the page's three files: {extra}")
    with tempfile.TemporaryDirectory(prefix="zuk-web-test-") as workdir:
        chosen = Session(options.replay, workdir, options.page)
        chosen.receive = options.receive
        try:
            yield chosen
        finally:
            chosen.stop()


def in_the_shared_browser(test):
    """A scenario of TESTS: on the session's browser; ZUK_WEB_TEST_KEEP, a folder, keeps a
    picture and the page's state of a failure."""
    def scenario(chosen):
        page = chosen.page()
        try:
            test(page, chosen.harness)
        except Failure:
            keep = os.environ.get("ZUK_WEB_TEST_KEEP")
            if keep:
                page.driver.save_screenshot(os.path.join(keep, f"{test.__name__}.png"))
                print("  page state:", page.driver.execute_script("return JSON.stringify(window.zukPage)"))
                print("  screen text:", page.driver.execute_script(
                    "return document.getElementById('screen-text').textContent"))
            raise
    return scenario


def in_a_browser_of_its_own(test):
    return lambda chosen: test(chosen.harness, chosen.workdir, chosen.page_folder)


def with_the_receiver(test):
    return lambda chosen: test(chosen.harness, chosen.workdir, chosen.page_folder, chosen.receive)


SCENARIOS = ([(test.__name__, in_the_shared_browser(test)) for test in TESTS] +
             [(test.__name__, in_a_browser_of_its_own(test)) for test in OWN_BROWSER_TESTS] +
             [(test.__name__, with_the_receiver(test)) for test in RECEIVER_TESTS])

if __name__ == "__main__":
    sys.exit(scenarios.run(SCENARIOS, sys.argv[1:], session, expected=(Failure,)))
