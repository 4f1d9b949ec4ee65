#!/usr/bin/env python3
"""Copies the system fonts the program embeds under their resource names.

make_fonts.py OUT_DIR DISK_DIR: every font goes to OUT_DIR; the bold Roboto face is also
written to DISK_DIR/Resources/fonts, where the program reads it from disk. The CJK face is
taken out of the system's collection (face 2, the simplified Chinese one) and checked by its
family name, so a repacked collection with another face order fails the build instead of
giving the wrong glyphs.
"""
import os
import shutil
import sys

from fontTools.ttLib import TTCollection

DEJAVU = "/usr/share/fonts/truetype/dejavu"
ROBOTO = "/usr/share/fonts/truetype/roboto/unhinted"
NOTO_CJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"

COPIES = {
    "DejaVuSans.ttf": DEJAVU + "/DejaVuSans.ttf",
    "DejaVuSansBold.ttf": DEJAVU + "/DejaVuSans-Bold.ttf",
    "Roboto-Regular.ttf": ROBOTO + "/RobotoTTF/Roboto-Regular.ttf",
    "Roboto-Light.ttf": ROBOTO + "/RobotoTTF/Roboto-Light.ttf",
    "Roboto-Bold.ttf": ROBOTO + "/RobotoTTF/Roboto-Bold.ttf",
    "RobotoCondensed-Regular.ttf": ROBOTO + "/RobotoCondensed-Regular.ttf",
}
CJK_NAME = "NotoSansCJK-SC-Regular.otf"
CJK_FACE = 2
CJK_FAMILY = "Noto Sans CJK SC"


def copy_if_changed(src, dst):
    if os.path.exists(dst) and os.path.getsize(dst) == os.path.getsize(src) and \
            os.path.getmtime(dst) >= os.path.getmtime(src):
        return
    tmp = dst + ".tmp"
    shutil.copyfile(src, tmp)
    os.replace(tmp, dst)


def main():
    out_dir, disk_dir = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    for name, src in COPIES.items():
        if not os.path.exists(src):
            sys.exit("make_fonts: missing %s (run tools/setup.sh)" % src)
        copy_if_changed(src, os.path.join(out_dir, name))

    collection = TTCollection(NOTO_CJK, lazy=True)
    face = collection.fonts[CJK_FACE]
    family = face["name"].getDebugName(1)
    if family != CJK_FAMILY:
        sys.exit("make_fonts: face %d of %s is \"%s\", not \"%s\"" % (CJK_FACE, NOTO_CJK, family, CJK_FAMILY))
    tmp = os.path.join(out_dir, CJK_NAME + ".tmp")
    face.save(tmp)
    os.replace(tmp, os.path.join(out_dir, CJK_NAME))

    disk_fonts = os.path.join(disk_dir, "Resources", "fonts")
    os.makedirs(disk_fonts, exist_ok=True)
    copy_if_changed(COPIES["Roboto-Bold.ttf"], os.path.join(disk_fonts, "Roboto-Bold.ttf"))


if __name__ == "__main__":
    main()
