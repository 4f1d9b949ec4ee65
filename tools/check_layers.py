#!/usr/bin/env python3
"""Fails on an include or a link that runs upward through the layers of tools/layers.txt.

Usage: check_layers.py [project root] [build folder]. Prints each offending "file:line: header"
and exits 1; prints "layers: no upward include" and exits 0 otherwise. With a build folder it also
reads the links CMake was given (skv_links.txt, written at configure time) and the link line of
every program (build.ninja): a library that links a higher layer, a link group whose members are
of more than one layer, a library without a link probe, or a link probe that links a layer above
its library's fails, naming the library or program. (The probes themselves, built by the test
command, fail the build on a call into a higher layer.)
"""
import os
import re
import sys

ROOT = "."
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


# A namespace-scope variable whose initialiser calls a setter or an installer: hooks are installed
# from install_services() instead, where the order is explicit.
STATIC_DEFINITION = re.compile(r"^(?:static\s+|const\s+|constexpr\s+|inline\s+)*[\w:<>,\*&\s]+?\b\w+\s*=\s*(.*)$")
SETTER_CALL = re.compile(r"\b\w*(?:_set_|install|^set_)\w*\s*\(|\bset_\w*\s*\(|::s_\w+\s*=")


def static_setters(root, files):
    bad = []
    for f in files:
        if not f.endswith(".cpp") or not f.startswith(("core/", "app/", "engine/")):
            continue
        lines = open(os.path.join(root, f), errors="ignore").read().split("\n")
        depth = 0
        for n, text in enumerate(lines):
            code = text.split("//", 1)[0]
            if depth == 0 and not text.startswith((" ", "\t", "#", "}")) and "(" not in code.split("=", 1)[0] and "operator" not in code.split("=", 1)[0]:
                m = STATIC_DEFINITION.match(code)
                if m and not code.lstrip().startswith(("return", "using", "typedef")):
                    statement, j = code, n
                    while not (statement.rstrip().endswith(";") and statement.count("{") == statement.count("}")
                               and statement.count("(") == statement.count(")")):
                        j += 1
                        if j >= len(lines) or j > n + 40:
                            break
                        statement += "\n" + lines[j].split("//", 1)[0]
                    if SETTER_CALL.search(statement.split("=", 1)[1]):
                        bad.append(f"{f}:{n + 1}: a static initialiser installs a hook (install it from install_services)")
            # Namespace braces do not nest a definition.
            if re.match(r"\s*(?:inline\s+)?namespace\b[^;]*\{\s*$", code) or re.match(r"\}\s*//\s*namespace", text):
                continue
            depth += code.count("{") - code.count("}")
            if depth < 0:
                depth = 0
    return bad


def library_folder(name, rank):
    """The code folder of a project library's name (skv_core_gfx_Vulkan -> core/gfx/Vulkan)."""
    if name == "skv_app":
        return "app"
    stem = name[len("skv_"):] if name.startswith("skv_") else None
    if stem is None:
        return None
    # Folder names may hold "_": try every split of the stem into path parts.
    parts = stem.split("_")
    for mask in range(1 << (len(parts) - 1)):
        path = parts[0]
        for i, part in enumerate(parts[1:]):
            path += ("/" if mask & (1 << i) else "_") + part
        if folder_of(path, rank) and os.path.isdir(os.path.join(ROOT, path)):
            return path
    return None


def item_rank(item, rank):
    """The layer of one link item: a library, a layer target skv_layer_<n>, or None."""
    m = re.fullmatch(r"skv_layer_(\d+)", item)
    if m:
        return int(m.group(1))
    folder = library_folder(item, rank)
    layer = folder_of(folder, rank) if folder else None
    return rank[layer] if layer else None


def group_members(item):
    m = re.fullmatch(r"\$<LINK_GROUP:[A-Z_]+,(.*)>", item)
    return m.group(1).split(",") if m else None


def check_links(build, rank):
    """Each library links only lower layers; groups stay within one layer; programs link upward nothing."""
    bad = []
    links = os.path.join(build, "skv_links.txt")
    if not os.path.exists(links):
        return [f"{links}: missing (configure the build first)"]
    libraries, probes = [], set()
    for line in open(links):
        owner, _, items = line.rstrip("\n").partition(":")
        owner = owner.strip()
        if owner != "skv_app" and not owner.startswith("skv_layer_"):
            libraries.append(owner)
        own = item_rank(owner, rank)
        for item in filter(None, (i.strip() for i in items.split(";"))):
            members = group_members(item)
            if members is not None:
                layers = {item_rank(m, rank) for m in members} - {None}
                if len(layers) > 1:
                    bad.append(f"link: {owner}: a link group spans layers {sorted(layers)}: {','.join(members)}")
                continue
            other = item_rank(item, rank)
            if own is None or other is None:
                continue
            if owner.startswith("skv_layer_"):
                ok = other <= own
            else:
                ok = other < own or (other == own and item == owner)
            if not ok:
                bad.append(f"link: {owner} links {item} (layer {other} is not below layer {own})")
    ninja = os.path.join(build, "build.ninja")
    if os.path.exists(ninja):
        program = None
        for line in open(ninja):
            m = re.match(r"build (\S*?)(test_[A-Za-z0-9_]+|skyvane-installer|skv_[A-Za-z0-9_]+_link_probe): "
                         r"CXX_EXECUTABLE_LINKER", line)
            if m:
                program = m.group(2)
                continue
            if program and line.startswith("  LINK_LIBRARIES = "):
                bad += check_program(program, line, rank)
                probes.add(program)
                program = None
        for library in libraries:
            if library + "_link_probe" not in probes:
                bad.append(f"link: {library} has no link probe (cmake/skv.cmake, skv_link_probes)")
    return bad


def check_program(program, line, rank):
    """A library's link probe links nothing above the library's layer; no program groups layers."""
    bad = []
    libs = re.findall(r"lib(skv_[A-Za-z0-9_]+)\.a", line)
    if program.endswith("_link_probe"):
        own = item_rank(program[: -len("_link_probe")], rank)
        for lib in libs:
            other = item_rank(lib, rank)
            if own is not None and other is not None and other > own:
                bad.append(f"link: {program} links {lib} (layer {other} is above layer {own})")
    for group in re.findall(r"-Wl,--start-group(.*?)-Wl,--end-group", line):
        layers = {item_rank(lib, rank) for lib in re.findall(r"lib(skv_[A-Za-z0-9_]+)\.a", group)} - {None}
        if len(layers) > 1:
            bad.append(f"link: {program}: a link group spans layers {sorted(layers)}")
    return bad


def main():
    global ROOT
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    ROOT = root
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
    bad = static_setters(root, files)
    if bad:
        print("\n".join(bad))
        print(f"layers: {len(bad)} hook(s) installed by a static initialiser")
        return 1
    print("layers: no hook installed by a static initialiser")
    if len(sys.argv) > 2:
        bad = check_links(sys.argv[2], rank)
        if bad:
            print("\n".join(bad))
            print(f"layers: {len(bad)} upward link(s); see tools/layers.txt")
            return 1
        print("layers: no upward link")
    return 0


if __name__ == "__main__":
    sys.exit(main())
