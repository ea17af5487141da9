#!/usr/bin/env python3
"""What a group sets on its page, in headless Chromium: the page's index.html written again by
the build's own writer (write_index.cmake) beside the built page's other files; the group's title
in the window's title and the heading; the full-disk switch nowhere for an applicant, shown when
the page is opened with ?testing or built for testing (make web WEB_TESTING=1).

Usage: page_settings_test.py PAGE_FOLDER SOURCE_DIR   (status 77 when the page is not built)"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web"))

SKIP = 77
TITLE = "Zuk & Friends: apply <here>"


def main(page_folder, source):
    if not all(os.path.exists(os.path.join(page_folder, name)) for name in ("zuk.js", "zuk.wasm", "page.css")):
        print("skipped: no page in %s (make web)" % page_folder)
        return SKIP
    import browser  # noqa: E402 (selenium is needed only once there is a page to test)

    faults = []
    work = tempfile.mkdtemp(prefix="zuk-page-settings-")
    try:
        for built, settings in (("plain", []), ("named", ["-DTITLE=" + TITLE]), ("testing", ["-DTESTING=1"])):
            folder = os.path.join(work, built)
            os.mkdir(folder)
            for name in ("zuk.js", "zuk.wasm", "page.css"):
                shutil.copy(os.path.join(page_folder, name), folder)
            subprocess.run(["cmake", "-DSOURCE=" + os.path.join(source, "front_ends/web/index.html"),
                            "-DOUTPUT=" + os.path.join(folder, "index.html")] + settings +
                           ["-P", os.path.join(source, "front_ends/web/wasm/write_index.cmake")], check=True)
            page = browser.Browser(folder, os.path.join(work, built + "-browser"))
            try:
                for query in ("", "?testing"):
                    if query:
                        page.driver.get(page.server.url + query)
                        page.wait_for("window.zukPage && window.zukPage.frames > 0", "the first frame")
                    else:
                        page.open()
                    shown = page.js("return document.getElementById('full-disk').offsetParent !== null")
                    if shown != (built == "testing" or bool(query)):
                        faults.append("%s page%s: the full-disk switch %s" % (
                            built, query, "shows" if shown else "does not show"))
                title = page.js("return [document.title, document.querySelector('h1').textContent]")
                expected = TITLE if built == "named" else "Apply to the Zukandervollmar group"
                if title != [expected, expected]:
                    faults.append("%s page: title and heading %r, not %r" % (built, title, expected))
            finally:
                page.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if faults:
        print("FAILED:\n  " + "\n  ".join(faults), file=sys.stderr)
        return 1
    print("the group's title names the page; the full-disk switch shows only for testing")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:3]))
