#!/usr/bin/env python3
"""Prints how the folders under src/ stand on each other, read from the includes.

Two figures, each with the places behind it:
  1. files outside src/app/ that include the main window (app/mainwindow.h)
     or its form (ui_mainwindow.h); the goal is none;
  2. folder-to-folder includes that run upward: from a folder to one above it
     in LAYERS (app on top, the front ends of the subsystems below it, the
     plain data and file code at the bottom). Each pair of folders counts
     once, with its number of include lines beside it; the goal is none.

Usage: tools/include_layers.py [SRC_DIR]    (default: src/ beside tools/)
"""
import collections
import os
import re
import sys

# Top to bottom. A folder may include the ones below it.
LAYERS = ["app", "calculators", "setup", "instrument", "fitting", "plots", "styling", "store", "widgets"]
MAIN_WINDOW = {"app/mainwindow.h", "ui_mainwindow.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def sources(src):
    for folder, _, files in os.walk(src):
        for name in sorted(files):
            if name.endswith((".cpp", ".h")):
                path = os.path.join(folder, name)
                yield os.path.relpath(path, src).replace(os.sep, "/"), path


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
    window_users = []
    pairs = collections.Counter()
    unknown = set()
    for rel, path in sources(src):
        folder = rel.split("/")[0]
        with open(path, encoding="utf-8", errors="replace") as f:
            includes = INCLUDE.findall(f.read())
        if folder != "app" and MAIN_WINDOW.intersection(includes):
            window_users.append(rel)
        for inc in includes:
            if "/" not in inc:
                continue
            target = inc.split("/")[0]
            if target != folder:
                pairs[(folder, target)] += 1
    rank = {name: i for i, name in enumerate(LAYERS)}
    for a, b in pairs:
        for name in (a, b):
            if name not in rank:
                unknown.add(name)
    upward = sorted((p for p in pairs if p[0] in rank and p[1] in rank and rank[p[1]] < rank[p[0]]),
                    key=lambda p: (rank[p[0]], rank[p[1]]))

    print("layers, top to bottom: " + " > ".join(LAYERS))
    print(f"files outside app/ that include the main window or its form: {len(window_users)}")
    for rel in window_users:
        print(f"  {rel}")
    print(f"folder-to-folder includes that run upward: {len(upward)} "
          f"({sum(pairs[p] for p in upward)} include lines)")
    for a, b in upward:
        print(f"  {a} -> {b}: {pairs[(a, b)]}")
    print("all folder-to-folder includes (include lines):")
    for (a, b), n in sorted(pairs.items(), key=lambda kv: (rank.get(kv[0][0], 99), rank.get(kv[0][1], 99))):
        print(f"  {a} -> {b}: {n}")
    if unknown:
        print("folders not in LAYERS (add them): " + ", ".join(sorted(unknown)))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
