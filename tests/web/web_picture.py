#!/usr/bin/env python3
"""The README's picture of the web page: headless Chromium at a scale of 2, after the writer
form was filled in and named, the file in the page's list of downloads."""

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import system_python  # noqa: E402

system_python.require_selenium()
from selenium.webdriver.common.keys import Keys  # noqa: E402
import browser  # noqa: E402

ANSWERS = ["QuArTz", "Quinn", "23", "555", "KyQ, Nitro", "Six years", "Nine of ten", "Aphex", "Sable", "Morrow",
           "Forty kilobytes", "Because the ink never dries", "and the disk never fills"]


def main():
    if len(sys.argv) != 3:
        print("usage: web_picture.py PAGE-FOLDER OUTPUT.png")
        return 2
    page_folder, output = sys.argv[1:]
    with tempfile.TemporaryDirectory(prefix="zuk-web-picture-") as workdir:
        page = browser.Browser(page_folder, workdir, width=1320, height=1200)
        try:
            page.open()
            page.press(" ", Keys.RETURN)
            for answer in ANSWERS:
                page.type_text(answer)
                page.press(Keys.RETURN)
            page.type_text("quinn")
            page.press(Keys.RETURN)
            page.wait_for("window.zukPage.downloads.length === 1", "the file offered")
            page.downloaded(page.page("downloads")[0])
            page.wait_for("window.zukPage.scale === 2", "a scale of 2")
            page.driver.find_element("tag name", "main").screenshot(output)
        finally:
            page.stop()
    print(f"wrote {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
