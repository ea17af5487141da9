#!/usr/bin/env python3
"""The web page and zuk-receive together, as a group hosts them: lighttpd, configured as
zuk-receive(8) says, serves the page (with a zuk-inbox meta tag naming /cgi-bin/zuk-receive) and
runs the receiver. Headless Chromium types a whole writer and a whole site application; the
inbox then holds files byte for byte the replay's for the same keys, with their log lines, and the
page's list says where each went. Then the inbox fills up to the hourly limit: the page says why
the next one (its name with a character whose code page byte lighttpd refuses) was not taken and
offers Send now, and the download is still there.

The page is built by `make web`; the test skips (status 77) when it was not.

Usage: page_to_inbox_test.py ZUK_RECEIVE ZUK_REPLAY MANUAL_PAGE PAGE_FOLDER"""

import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "web"))
import system_python  # noqa: E402

system_python.require_selenium()
from selenium.webdriver.common.keys import Keys  # noqa: E402

import browser  # noqa: E402

sys.path.insert(0, HERE)
from receive_server_test import (Failure, Server, expect, inbox_state, log_lines, make_inbox,  # noqa: E402
                                 replay_files, RECEIVER_URL)

SKIP = 77

# The keys of replay_files(), as the page takes them: answers and names pasted, a line end as Enter.
WRITER_ANSWERS = ["Quill", "Dana", "31", "212", "Ink Ring", "Nine years", "Eight of ten", "Aphex", "Sable",
                  "Morrow", "Forty pages", "I write ANSI art and text and keep to the dates we set",
                  "and caf\u00e9 reviews"]
SITE_ANSWERS = ["Sysop", "Dana", "31", "212", "The Vault", "+1 212 555 0199", "ANSI Row", "Aphex", "Sable",
                "Morrow", "300 / 1:4", "KyQ", "NetRing", "Twelve nodes", "and a wall of disks"]

LAST_OUTCOME = "window.zukPage.sent.length ? window.zukPage.sent[window.zukPage.sent.length - 1].outcome : null"
LAST_ENTRY = "return document.querySelector('#file-list li:last-child').textContent"


class HostedPage(Server):
    """The receiver's lighttpd serving the page too; Browser takes it as its server."""

    def __init__(self, work, receiver, manual, settings, page_folder):
        super().__init__(work, receiver, manual, settings)
        documents = os.path.join(work, "documents")
        for name in browser.PAGE_FILES:
            shutil.copy(os.path.join(page_folder, name), documents)
        index = os.path.join(documents, "index.html")
        with open(index, encoding="utf-8") as f:
            text = f.read()
        with open(index, "w", encoding="utf-8") as f:
            f.write(text.replace("<title>", '<meta name="zuk-inbox" content="%s">\n<title>' % RECEIVER_URL, 1))
        self.url = "http://127.0.0.1:%d/" % self.port


def send_application(page, menu_keys, answers, name, sent_before):
    page.press(*menu_keys)
    page.paste("".join(answer + "\n" for answer in answers) + name + "\n")
    page.wait_for("window.zukPage.sent.length === %d && (%s) !== 'pending'" % (sent_before + 1, LAST_OUTCOME),
                  "the receiver's answer for " + name)
    return page.js(LAST_ENTRY)


def main():
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    receiver_built, replay, manual, page_folder = (os.path.abspath(argument) for argument in sys.argv[1:])
    missing = [name for name in browser.PAGE_FILES if not os.path.exists(os.path.join(page_folder, name))]
    if missing:
        print("SKIP: %s lacks %s (make web)" % (page_folder, ", ".join(missing)))
        return SKIP

    work = tempfile.mkdtemp(prefix="zuk-page-to-inbox-")
    os.chmod(work, 0o755)
    page = None
    try:
        receiver = os.path.join(work, "zuk-receive")
        shutil.copy(receiver_built, receiver)
        os.chmod(receiver, 0o755)
        expected = replay_files(replay, work)
        inbox = make_inbox(work)
        server = HostedPage(os.path.join(work, "server"), receiver, manual,
                            {"ZUK_INBOX": inbox, "ZUK_HOURLY_LIMIT": "2"}, page_folder)
        try:
            page = browser.Browser(page_folder, work, server=server)
        except Exception:
            server.stop()
            raise
        page.open()

        says = send_application(page, (" ", Keys.RETURN), WRITER_ANSWERS, "\u00e9AB", 0)
        expect("sent to the group, which stored it as \u00e9AB.ZUK" in says, "the writer's entry reads %r" % says)
        says = send_application(page, (Keys.DOWN, Keys.RETURN), SITE_ANSWERS, "VAULT", 1)
        expect("sent to the group, which stored it as VAULT.ZUK" in says, "the site's entry reads %r" % says)
        stored = inbox_state(inbox)
        for name, data in expected.items():
            expect(stored.get(name) == data, "%s in the inbox is not the replay's file" % name)
        expect([line[1:6] for line in log_lines(inbox)] ==
               [["web", "", "", "\u00e9AB.ZUK", "127.0.0.1"], ["web", "", "", "VAULT.ZUK", "127.0.0.1"]],
               "log %r" % log_lines(inbox))
        print("a writer and a site typed in the page: stored byte-equal, the list says where: ok")

        # The third of the hour is refused by the receiver, with Send now; the download stays.
        # Its name holds "\u25a0" (0xFE), a byte lighttpd refuses: the name reaches the receiver in UTF-8.
        before = inbox_state(inbox)
        says = send_application(page, (Keys.RETURN,), WRITER_ANSWERS, "LATE\u25a0", 2)
        # The receiver's 429, not a server's refusal of the name.
        expect("not sent yet: the group takes no more applications for now" in says,
               "past the limit the entry reads %r" % says)
        expect(page.js("return !!document.querySelector('#file-list li:last-child button.send-now')"),
               "no Send now past the limit")
        expect(page.downloaded("LATE\u25a0.ZUK") == expected["\u00e9AB.ZUK"], "the download of LATE\u25a0.ZUK differs")
        expect(inbox_state(inbox) == before, "the inbox changed past the limit")
        errors = [e for e in page.console_errors() if RECEIVER_URL not in e]
        expect(not errors, "console errors: %r" % errors)
        print("past the hourly limit: the reason, Send now and the download: ok")
    except (Failure, browser.Failure) as failure:
        print("FAIL: %s" % failure, file=sys.stderr)
        return 1
    finally:
        if page is not None:
            page.stop()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
