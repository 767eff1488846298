#!/usr/bin/env python3
"""Puts the side panel fragment into the main window form.

The side panel (frame_4 and everything under it) is kept in its own file,
src/forms/side_panel.fragment.xml, so it can be edited apart from the rest of
the main window form. This script replaces whatever stands between the
"BEGIN side panel" and "END side panel" marker lines of src/forms/mainwindow.ui
with that fragment; the marker lines themselves are kept, so the script can be
run again whenever the fragment changes.

Usage: tools/splice_side_panel.py [mainwindow.ui [fragment.xml]]
"""
import os
import sys
import tempfile
import xml.dom.minidom

BEGIN = "<!-- BEGIN side panel -->"
END = "<!-- END side panel -->"


def splice(form_text, fragment_text):
    lines = form_text.splitlines(keepends=True)
    begins = [i for i, l in enumerate(lines) if l.strip() == BEGIN]
    ends = [i for i, l in enumerate(lines) if l.strip() == END]
    if len(begins) != 1 or len(ends) != 1 or begins[0] >= ends[0]:
        raise ValueError("the form needs exactly one BEGIN and one END side panel "
                         "marker line, in this order")
    body = fragment_text if fragment_text.endswith("\n") else fragment_text + "\n"
    return "".join(lines[:begins[0] + 1]) + body + "".join(lines[ends[0]:])


def main(argv):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    form = argv[1] if len(argv) > 1 else os.path.join(root, "src", "forms", "mainwindow.ui")
    frag = argv[2] if len(argv) > 2 else os.path.join(root, "src", "forms",
                                                        "side_panel.fragment.xml")
    with open(form, encoding="utf-8") as f:
        form_text = f.read()
    with open(frag, encoding="utf-8") as f:
        fragment_text = f.read()
    # A fragment that is not one well-formed element would break the form
    # for everybody; refuse it before anything is written.
    xml.dom.minidom.parseString(fragment_text.encode("utf-8"))
    result = splice(form_text, fragment_text)
    xml.dom.minidom.parseString(result.encode("utf-8"))
    if result == form_text:
        print("side panel already up to date")
        return 0
    folder = os.path.dirname(os.path.abspath(form))
    fd, tmp = tempfile.mkstemp(prefix=".mainwindow.", suffix=".tmp", dir=folder)
    try:
        with os.fdopen(fd, "w", encoding="utf-8", newline="") as f:
            f.write(result)
        os.chmod(tmp, os.stat(form).st_mode & 0o777)
        os.replace(tmp, form)
    except BaseException:
        os.unlink(tmp)
        raise
    print(f"side panel spliced into {form}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
