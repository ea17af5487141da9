"""Debian's python3-selenium belongs to the system's python3, which another python3 on PATH may
hide: the browser scripts call require_selenium() before they import it."""

import os
import sys


def require_selenium():
    try:
        import selenium  # noqa: F401
    except ImportError:
        if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
            os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
        print("FAIL: selenium is not installed for python3 (tools/install-dependencies installs python3-selenium)")
        sys.exit(1)
