#!/usr/bin/env python3
"""The README's tables of the questions are the forms as the program asks them: each form's
fields in the order of entry (applications/forms/*.txt), each question as the form labels it and
the characters its field takes (its capacity less one).

Usage: readme_questions_test.py README FORMS_DIR"""

import os
import re
import sys


def form_fields(path):
    fields = []
    for line in open(path, encoding="utf-8"):
        if line.startswith("#") or not line.strip():
            continue
        column, row, capacity, labels = re.match(r"\s*(\d+)\s+(\d+)\s+(\d+)\s*(.*)", line).groups()
        question = " ".join(re.findall(r'\d+:"([^"]*)"', labels))
        if not question:
            first = fields[-1][0].split(", line ")[0]
            part = sum(1 for name, _ in fields if name.split(", line ")[0] == first) + 1
            question = "%s, line %d" % (first, part)
        fields.append((question, int(capacity) - 1))
    return fields


def readme_table(readme, heading):
    text = open(readme, encoding="utf-8").read()
    start = text.index(heading)
    rows = []
    for line in text[start:].split("\n\n", 2)[1].splitlines()[2:]:
        number, question, characters = [cell.strip() for cell in line.strip("|").split("|")]
        rows.append((int(number), question, int(characters)))
    return rows


def main(arguments):
    readme, forms = arguments
    faults = []
    for heading, form in (("The writer's form:", "writer.txt"), ("The site's form:", "site.txt")):
        expected = [(number, question, characters) for number, (question, characters)
                    in enumerate(form_fields(os.path.join(forms, form)), 1)]
        got = readme_table(readme, heading)
        if got != expected:
            faults.append("%s\n  README: %s\n  form:   %s" % (heading, got, expected))
    if faults:
        print("FAILED: the README's questions are not the forms':\n" + "\n".join(faults), file=sys.stderr)
        return 1
    print("the README lists both forms' questions as they are typed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
