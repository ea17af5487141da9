"""The commands and configurations the README and the manual pages print, read from them as a
reader copies them: the README's indented blocks, a manual page's blocks as man shows them."""

import os
import re
import subprocess


def readme_block(readme, after):
    """The first indented block of README.md after the paragraph that starts with `after`."""
    text = open(readme, encoding="utf-8").read()
    start = text.index(after)
    match = re.search(r"\n\n((?:    .*\n|\n(?=    ))+)", text[start:])
    if not match:
        raise ValueError("no block after %r in %s" % (after, readme))
    return "\n".join(line[4:] for line in match.group(1).rstrip("\n").split("\n")) + "\n"


def manual_text(page):
    """The page as man shows it at 80 columns, without hyphenation or justification to undo."""
    shown = subprocess.run(["man", "-l", page], capture_output=True, text=True,
                           env=dict(os.environ, MANWIDTH="200", MAN_KEEP_FORMATTING="", GROFF_NO_SGR="1"))
    if shown.returncode != 0:
        raise ValueError("man -l %s: %s" % (page, shown.stderr))
    return re.sub(r".\x08", "", shown.stdout)


def manual_has_commands(page, commands):
    """Whether the page shows each line of `commands` (trimmed) as a line of its own."""
    lines = {line.strip() for line in manual_text(page).splitlines()}
    return [line for line in commands.splitlines() if line.strip() and line.strip() not in lines]
