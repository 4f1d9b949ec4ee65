#!/usr/bin/env python3
"""The structure check on a scratch project: each fault it exists for fails it, naming the place."""
import os
import subprocess
import sys
import tempfile

CHECK = sys.argv[1]

LAYERS = "core/low\ncore/high\n"
CLEAN_LINKS = "skv_core_low: skv_deps\nskv_core_high: skv_deps;skv_layer_0\nskv_app: skv_layer_1\n" \
    "skv_layer_0: skv_core_low\nskv_layer_1: skv_core_high;skv_layer_0\n"
PROBE = "build {name}_link_probe: CXX_EXECUTABLE_LINKER__x\n  LINK_LIBRARIES = {libs}\n"
CLEAN_NINJA = PROBE.format(name="skv_core_low", libs="-Wl,--whole-archive libskv_core_low.a") + \
    PROBE.format(name="skv_core_high", libs="libskv_core_high.a libskv_core_low.a")


def run(files, links=CLEAN_LINKS, ninja=CLEAN_NINJA):
    with tempfile.TemporaryDirectory() as root:
        tree = {"tools/layers.txt": LAYERS, "core/low/a.h": "", "core/high/b.h": "", **files}
        for path, text in tree.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as fh:
                fh.write(text)
        build = os.path.join(root, "build")
        os.makedirs(build)
        with open(os.path.join(build, "skv_links.txt"), "w") as fh:
            fh.write(links)
        with open(os.path.join(build, "build.ninja"), "w") as fh:
            fh.write(ninja)
        done = subprocess.run([sys.executable, CHECK, root, build], capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


CASES = [
    ("clean", {}, CLEAN_LINKS, CLEAN_NINJA, 0, "layers: no upward link"),
    ("upward include", {"core/low/a.cpp": '#include "core/high/b.h"\n'}, CLEAN_LINKS, CLEAN_NINJA, 1,
     "core/low/a.cpp:1: includes core/high/b.h"),
    ("static installer", {"core/high/c.cpp": "namespace {\nconst bool s_x = (low_set_hook(&f), true);\n}  // namespace\n"},
     CLEAN_LINKS, CLEAN_NINJA, 1, "core/high/c.cpp:2: a static initialiser installs a hook"),
    ("library links upward", {}, CLEAN_LINKS.replace("skv_core_low: skv_deps", "skv_core_low: skv_deps;skv_core_high"),
     CLEAN_NINJA, 1, "link: skv_core_low links skv_core_high"),
    ("group across layers", {}, CLEAN_LINKS.replace("skv_app: skv_layer_1",
     "skv_app: $<LINK_GROUP:RESCAN,skv_core_low,skv_core_high>"), CLEAN_NINJA, 1,
     "link: skv_app: a link group spans layers"),
    ("probe links upward", {}, CLEAN_LINKS, CLEAN_NINJA.replace("--whole-archive libskv_core_low.a",
     "--whole-archive libskv_core_low.a libskv_core_high.a"), 1, "link: skv_core_low_link_probe links skv_core_high"),
    ("library without probe", {}, CLEAN_LINKS, PROBE.format(name="skv_core_low", libs="libskv_core_low.a"), 1,
     "link: skv_core_high has no link probe"),
]

failed = 0
for name, files, links, ninja, want_rc, want_text in CASES:
    rc, out = run(files, links, ninja)
    if rc != want_rc or want_text not in out:
        failed += 1
        print(f"FAIL {name}: rc {rc} (want {want_rc}), output:\n{out}")
print(f"{len(CASES) - failed} of {len(CASES)} cases pass")
sys.exit(1 if failed else 0)
