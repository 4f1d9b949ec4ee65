#!/usr/bin/env python3
"""Fails on an include that runs upward through the layers of tools/layers.txt.

Usage: check_layers.py [project root]. Prints each offending "file:line: header" and exits 1;
prints "layers: no upward include" and exits 0 otherwise.
"""
import os
import re
import sys

SKIP = ("tests", "bench", "tools", ".git")
INCLUDE = re.compile(r'\s*#\s*include\s*"([^"]+)"')


def read_table(path):
    layers, allowed = [], set()
    with open(path) as fh:
        for raw in fh:
            line = raw.split("#", 1)[0].strip() if not raw.startswith("allow ") else raw.strip()
            if not line:
                continue
            if line.startswith("allow "):
                entry = line[len("allow "):].split("#", 1)[0].strip()
                file, _, header = entry.partition(":")
                allowed.add((file.strip(), header.strip()))
                continue
            layers.append(line.split())
    rank = {folder: i for i, group in enumerate(layers) for folder in group}
    return rank, allowed


def folder_of(path, rank):
    best = None
    for folder in rank:
        if (path == folder or path.startswith(folder + "/")) and (best is None or len(folder) > len(best)):
            best = folder
    return best


def sources(root):
    for top, dirs, files in os.walk(root):
        rel = os.path.relpath(top, root)
        first = rel.split(os.sep)[0]
        if first in SKIP or first.startswith("build"):
            dirs[:] = []
            continue
        for name in files:
            if name.endswith((".h", ".hpp", ".cpp", ".cc", ".c")):
                yield os.path.normpath(os.path.join(rel, name))


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    rank, allowed = read_table(os.path.join(root, "tools", "layers.txt"))
    files = list(sources(root))
    known = set(files)
    bad = []
    for f in sorted(files):
        own = folder_of(f, rank)
        if own is None:
            continue
        with open(os.path.join(root, f), errors="ignore") as fh:
            for n, text in enumerate(fh, 1):
                m = INCLUDE.match(text)
                if not m or m.group(1) not in known:
                    continue
                other = folder_of(m.group(1), rank)
                if other and rank[other] > rank[own] and (f, m.group(1)) not in allowed:
                    bad.append(f"{f}:{n}: includes {m.group(1)} ({own} is below {other})")
    if bad:
        print("\n".join(bad))
        print(f"layers: {len(bad)} upward include(s); see tools/layers.txt")
        return 1
    print("layers: no upward include")
    return 0


if __name__ == "__main__":
    sys.exit(main())
