#!/usr/bin/env python3
"""Makes resources/fonts/NotoSansSC-Medium.ttf, the CJK font of the user interface.

It is a subset of Noto Sans CJK SC Medium (Debian package fonts-noto-cjk-extra) renamed to the
family "ZEP UI CJK", style "Medium", with its CFF outlines converted to TrueType quadratic
outlines (fontTools cu2qu), so that it is a plain TrueType font like the other three embedded
fonts. Needs python3-fonttools.

The characters it covers:
  - the fixed blocks below (ASCII, Latin-1, pinyin, a few symbols, CJK punctuation, kana,
    nine full-width forms);
  - every character of resources/fonts/cjk-characters.txt (texts written in the code);
  - every character of the embedded texts: the JSON and vector documents under resources/ui
    (gzip documents are read inflated), and any further files named on the command line.
Characters the source font lacks are listed and left out. U+FFFD and the subscript digits are
never included: the fallback typeface treats text holding them as text this font cannot show.

Run it again whenever a text gains characters; the output depends only on its inputs.
"""

import argparse
import gzip
import sys
import unicodedata
from pathlib import Path

from fontTools import subset
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable

SOURCE_FONT = Path("/usr/share/fonts/opentype/noto/NotoSansCJK-Medium.ttc")
SOURCE_FAMILY = "Noto Sans CJK SC"
FAMILY, STYLE = "ZEP UI CJK", "Medium"
POSTSCRIPT_NAME = "ZEPUICJK-Medium"

PINYIN = "āáǎàēéěèīíǐìōóǒòūúǔùǖǘǚǜüĀÁǍÀĒÉĚÈĪÍǏÌŌÓǑÒŪÚǓÙǕǗǙǛÜńňǹḿ"
TONE_MARKS = "\u02c9\u02ca\u02c7\u02cb\u02d9\u0300\u0301\u0304\u030c"
SYMBOLS = "–—‘’“”…•‰′″←↑→↓↔−∞≤≥≈≠×÷※™©®℃"
FULL_WIDTH_FORMS = "！（），．：；？～"
NEVER_INCLUDED = {0xFFFD, 0x2080, 0x2081, 0x2082, 0x2083, 0x2084, 0x2085, 0x2086, 0x2087, 0x2088, 0x2089}


def fixed_code_points():
    points = set(range(0x20, 0x7F))          # printable ASCII
    points |= set(range(0x80, 0x100))        # Latin-1 Supplement
    points |= {ord(c) for c in PINYIN + TONE_MARKS + SYMBOLS + FULL_WIDTH_FORMS}
    points |= set(range(0x3000, 0x3100))     # CJK Symbols and Punctuation, Hiragana, Katakana
    return {p for p in points if unicodedata.category(chr(p)) not in ("Cc", "Cn")}


def text_of(path):
    data = path.read_bytes()
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    return data.decode("utf-8")


def characters_file_points(path):
    points = set()
    for line in path.read_text(encoding="utf-8").splitlines():
        if not line.startswith("#"):
            points |= {ord(c) for c in line if not c.isspace()}
    return points


def to_truetype(font):
    """Replaces the CFF outlines by quadratic glyf outlines."""
    glyph_order = font.getGlyphOrder()
    glyph_set = font.getGlyphSet()
    glyphs = {}
    for name in glyph_order:
        pen = TTGlyphPen(glyph_set)
        # PostScript outlines turn the other way round; reversing keeps the fill rule right.
        glyph_set[name].draw(Cu2QuPen(pen, max_err=1.0, reverse_direction=True))
        glyphs[name] = pen.glyph()

    font["loca"] = newTable("loca")
    glyf = font["glyf"] = newTable("glyf")
    glyf.glyphOrder = glyph_order
    glyf.glyphs = glyphs
    for table in ("CFF ", "VORG"):
        if table in font:
            del font[table]

    hmtx = font["hmtx"]
    for name in glyph_order:
        glyph = glyf[name]
        glyph.recalcBounds(glyf)
        advance, _ = hmtx[name]
        hmtx[name] = (advance, glyph.xMin if glyph.numberOfContours else 0)

    maxp = font["maxp"]
    maxp.tableVersion = 0x00010000
    for field in ("maxZones", "maxTwilightPoints", "maxStorage", "maxFunctionDefs",
                  "maxInstructionDefs", "maxStackElements", "maxSizeOfInstructions",
                  "maxComponentElements", "maxComponentDepth"):
        setattr(maxp, field, 1 if field == "maxZones" else 0)

    post = font["post"]
    post.formatType = 3.0
    font["head"].glyphDataFormat = 0
    font.sfntVersion = "\x00\x01\x00\x00"


def rename(font):
    names = font["name"]
    copyright_notice = names.getDebugName(0)
    licence = names.getDebugName(13)
    licence_url = names.getDebugName(14)
    names.names = []
    records = {
        0: copyright_notice,
        1: FAMILY,
        2: STYLE,
        3: f"{FAMILY} {STYLE}; subset of {SOURCE_FAMILY} Medium",
        4: f"{FAMILY} {STYLE}",
        5: "Version 1.0",
        6: POSTSCRIPT_NAME,
        13: licence,
        14: licence_url,
        16: FAMILY,
        17: STYLE,
    }
    for name_id, text in records.items():
        if text:
            names.setName(text, name_id, 3, 1, 0x409)


def main():
    root = Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--source", type=Path, default=SOURCE_FONT)
    parser.add_argument("--output", type=Path, default=root / "resources" / "fonts" / "NotoSansSC-Medium.ttf")
    parser.add_argument("texts", type=Path, nargs="*", help="further text files whose characters to cover")
    args = parser.parse_args()

    wanted = fixed_code_points() | characters_file_points(root / "resources" / "fonts" / "cjk-characters.txt")
    embedded = sorted(p for p in (root / "resources" / "ui").glob("*") if p.suffix in (".json", ".zepui"))
    for path in embedded + args.texts:
        wanted |= {ord(c) for c in text_of(path) if ord(c) >= 0x80}
    wanted -= NEVER_INCLUDED

    collection_index = None
    for index in range(8):
        try:
            candidate = TTFont(args.source, fontNumber=index, lazy=True)
        except Exception:
            break
        if candidate["name"].getDebugName(16) == SOURCE_FAMILY:
            collection_index = index
            break
    if collection_index is None:
        print(f"error: {args.source} holds no {SOURCE_FAMILY}", file=sys.stderr)
        return 1

    # The timestamps stay those of the source, so the output depends only on the inputs.
    font = TTFont(args.source, fontNumber=collection_index, recalcTimestamp=False)
    available = set(font.getBestCmap())
    missing = sorted(p for p in wanted if p not in available)
    if missing:
        print("not in the source font, left out: " + " ".join(f"U+{p:04X}" for p in missing))

    options = subset.Options()
    options.layout_features = []
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    options.recalc_timestamp = False
    options.drop_tables += ["GSUB", "GPOS", "GDEF", "BASE", "DSIG", "vhea", "vmtx", "VORG"]
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=sorted(wanted & available))
    subsetter.subset(font)

    to_truetype(font)
    rename(font)
    font.save(args.output, reorderTables=True)

    check = TTFont(args.output)
    covered = set(check.getBestCmap())
    lost = sorted((wanted & available) - covered)
    if lost or covered & NEVER_INCLUDED:
        print("error: the font does not cover exactly what was asked: "
              + " ".join(f"U+{p:04X}" for p in lost + sorted(covered & NEVER_INCLUDED)), file=sys.stderr)
        return 1
    ideographs = sum(1 for p in covered if 0x4E00 <= p <= 0x9FFF)
    print(f"{args.output.name}: {args.output.stat().st_size} bytes, {len(check.getGlyphOrder())} glyphs, "
          f"{len(covered)} code points ({ideographs} ideographs)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
