#!/usr/bin/env python3
"""Reads the counters of a coverage build (gcov's JSON) and writes the map of what no test runs:
by folder of core/, engine/ and app/, the functions that never ran, and inside functions that did
run, the blocks of lines that never ran (a branch no test takes).

usage: map.py <build folder> <source folder> <output prefix>
writes <output prefix>.txt (for reading) and <output prefix>.json (for scripts)."""

import collections
import concurrent.futures
import json
import os
import subprocess
import sys

FOLDERS = ("core/", "engine/", "app/")


def gcov_json(batch, build):
    """gcov prints one JSON document a line, one per counter file it was given."""
    done = subprocess.run(["gcov", "--stdout", "--json-format", *batch], cwd=build,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
    return [json.loads(line) for line in done.stdout.splitlines() if line.startswith(b"{")]


def note_files(build):
    found = []
    for root, _, names in os.walk(build):
        found.extend(os.path.join(root, n) for n in names if n.endswith(".gcno"))
    return sorted(found)


def collect(build, source):
    """Merges every object's counters by source place: a function (or an inline copy, or one of a
    template's instances) counts as run when any copy ran; a line, when any copy of it ran."""
    functions = {}  # (file, line, column) -> record
    lines = collections.defaultdict(dict)  # file -> line -> count
    line_function = collections.defaultdict(dict)  # file -> line -> function start key
    notes = note_files(build)
    batches = [notes[i:i + 16] for i in range(0, len(notes), 16)]
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
        for documents in pool.map(lambda b: gcov_json(b, build), batches):
            for document in documents:
                cwd = document.get("current_working_directory", build)
                for entry in document["files"]:
                    path = os.path.normpath(os.path.join(cwd, entry["file"]))
                    rel = os.path.relpath(path, source)
                    if not rel.startswith(FOLDERS):
                        continue
                    by_name = {}
                    for f in entry["functions"]:
                        key = (rel, f["start_line"], f["start_column"])
                        by_name[f["name"]] = key
                        record = functions.setdefault(key, {
                            "file": rel, "start": f["start_line"], "end": f["end_line"],
                            "name": f["demangled_name"], "count": 0})
                        record["count"] += f["execution_count"]
                        record["end"] = max(record["end"], f["end_line"])
                    for line in entry["lines"]:
                        number = line["line_number"]
                        lines[rel][number] = max(lines[rel].get(number, 0), line["count"])
                        key = by_name.get(line.get("function_name"))
                        if key is not None:
                            line_function[rel].setdefault(number, key)
    return functions, lines, line_function


def blocks_not_run(functions, lines, line_function):
    """Runs of lines that never ran, inside functions that did; lines that hold no code do not break
    a run."""
    blocks = []
    for rel, counts in lines.items():
        current = None
        for number in sorted(counts):
            key = line_function[rel].get(number)
            ran_function = key is not None and functions[key]["count"] > 0
            if counts[number] == 0 and ran_function:
                if current and current["key"] == key:
                    current["end"] = number
                    current["size"] += 1
                    continue
                current = {"key": key, "file": rel, "start": number, "end": number, "size": 1,
                           "in": functions[key]["name"]}
                blocks.append(current)
            else:
                current = None
    for block in blocks:
        del block["key"]
    return blocks


def folder_of(rel):
    return os.path.dirname(rel)


def main():
    build, source, prefix = (os.path.abspath(a) for a in sys.argv[1:4])
    functions, lines, line_function = collect(build, source)
    not_run = sorted((f for f in functions.values() if f["count"] == 0),
                     key=lambda f: (f["file"], f["start"]))
    blocks = sorted(blocks_not_run(functions, lines, line_function), key=lambda b: (b["file"], b["start"]))

    totals = collections.defaultdict(lambda: {"functions": 0, "function_lines": 0, "blocks": 0,
                                              "block_lines": 0, "lines": 0, "lines_not_run": 0})
    for f in not_run:
        t = totals[folder_of(f["file"])]
        t["functions"] += 1
        t["function_lines"] += f["end"] - f["start"] + 1
    for b in blocks:
        t = totals[folder_of(b["file"])]
        t["blocks"] += 1
        t["block_lines"] += b["size"]
    for rel, counts in lines.items():
        t = totals[folder_of(rel)]
        t["lines"] += len(counts)
        t["lines_not_run"] += sum(1 for c in counts.values() if c == 0)

    with open(prefix + ".json", "w", encoding="utf-8") as out:
        json.dump({"totals": totals, "functions": not_run, "blocks": blocks}, out, indent=1)

    with open(prefix + ".txt", "w", encoding="utf-8") as out:
        out.write("What no test runs, by folder: functions that never ran (their lines), blocks of lines\n"
                  "that never ran inside functions that did, and code lines never run of all code lines.\n\n")
        for folder in sorted(totals):
            t = totals[folder]
            out.write(f"{folder:28} {t['functions']:5} functions ({t['function_lines']} lines)  "
                      f"{t['blocks']:5} blocks ({t['block_lines']} lines)  "
                      f"{t['lines_not_run']}/{t['lines']} lines not run\n")
        all_f = sum(t["functions"] for t in totals.values())
        all_b = sum(t["blocks"] for t in totals.values())
        all_l = sum(t["lines_not_run"] for t in totals.values())
        all_n = sum(t["lines"] for t in totals.values())
        out.write(f"{'all':28} {all_f:5} functions  {all_b:5} blocks  {all_l}/{all_n} lines not run\n")
        for folder in sorted(totals):
            out.write(f"\n## {folder}\n")
            for f in (f for f in not_run if folder_of(f["file"]) == folder):
                size = f["end"] - f["start"] + 1
                out.write(f"function {f['file']}:{f['start']}-{f['end']} ({size} lines) {f['name']}\n")
            for b in (b for b in blocks if folder_of(b["file"]) == folder):
                out.write(f"block    {b['file']}:{b['start']}-{b['end']} ({b['size']} lines) in {b['in']}\n")
    print(f"coverage map: {all_f} functions and {all_b} blocks no test runs; "
          f"{all_l} of {all_n} code lines never ran ({prefix}.txt)")


if __name__ == "__main__":
    main()
