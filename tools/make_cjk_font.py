#!/usr/bin/env python3
"""Makes resources/fonts/NotoSansSC-Medium.ttf, the CJK font of the user interface.

It is a subset of Noto Sans CJK SC Medium (Debian package fonts-noto-cjk-extra) renamed to the
family "ZEP UI CJK", style "Medium", with its CFF outlines converted to TrueType quadratic
outlines (fontTools cu2qu), so that it is a plain TrueType font like the other three embedded
fonts. Making it needs python3-fonttools and fonts-noto-cjk-extra.

The characters it covers:
  - the fixed blocks below (ASCII, Latin-1, pinyin, a few symbols, CJK punctuation, kana,
    nine full-width forms);
  - every character of resources/fonts/cjk-characters.txt (texts written in the code);
  - every Chinese and Japanese character of the string literals under src/;
  - every character of the embedded texts: the JSON and vector documents under resources/ui
    (gzip documents are read inflated).
Characters the source font lacks are listed and left out. U+FFFD and the subscript digits are
never included: the fallback typeface treats text holding them as text this font cannot show.

Run it again whenever a text gains characters; the output depends only on its inputs.
--check (Python standard library only, run by the tests) fails when the committed font misses
a fixed or Chinese/Japanese character that the texts now use.
"""

import argparse
import gzip
import struct
import sys
import unicodedata
from pathlib import Path

SOURCE_FONT = Path("/usr/share/fonts/opentype/noto/NotoSansCJK-Medium.ttc")
SOURCE_FAMILY = "Noto Sans CJK SC"
FAMILY, STYLE = "ZEP UI CJK", "Medium"
POSTSCRIPT_NAME = "ZEPUICJK-Medium"

PINYIN = "āáǎàēéěèīíǐìōóǒòūúǔùǖǘǚǜüĀÁǍÀĒÉĚÈĪÍǏÌŌÓǑÒŪÚǓÙǕǗǙǛÜńňǹḿ"
TONE_MARKS = "\u02c9\u02ca\u02c7\u02cb\u02d9\u0300\u0301\u0304\u030c"
SYMBOLS = "–—‘’“”…•‰′″←↑→↓↔−∞≤≥≈≠×÷※™©®℃"
FULL_WIDTH_FORMS = "！（），．：；？～"
CJK_RANGES = [(0x2E80, 0x9FFF), (0xF900, 0xFAFF), (0xFE30, 0xFE4F), (0xFF00, 0xFFEF), (0x20000, 0x3FFFF)]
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


def is_cjk(point):
    return any(low <= point <= high for low, high in CJK_RANGES)


def wanted_code_points(root):
    """(every character to cover, the ones the committed font must not miss)"""
    fixed = fixed_code_points()
    wanted = fixed | characters_file_points(root / "resources" / "fonts" / "cjk-characters.txt")
    for path in sorted(p for p in (root / "resources" / "ui").glob("*") if p.suffix in (".json", ".zepui")):
        wanted |= {ord(c) for c in text_of(path) if ord(c) >= 0x80}
    for path in sorted(p for p in (root / "src").rglob("*") if p.suffix in (".h", ".cpp")):
        wanted |= {ord(c) for c in path.read_text(encoding="utf-8") if is_cjk(ord(c))}
    wanted -= NEVER_INCLUDED
    return wanted, {p for p in wanted if p in fixed or is_cjk(p)}


def character_map(path):
    """The code points of a TrueType font's Windows Unicode character map (formats 4 and 12)."""
    data = path.read_bytes()
    u16 = lambda offset: struct.unpack_from(">H", data, offset)[0]
    u32 = lambda offset: struct.unpack_from(">I", data, offset)[0]
    tables = {data[12 + 16 * i:16 + 16 * i]: u32(20 + 16 * i) for i in range(u16(4))}
    cmap = tables[b"cmap"]
    points = set()
    for i in range(u16(cmap + 2)):
        platform, encoding, offset = u16(cmap + 4 + 8 * i), u16(cmap + 6 + 8 * i), cmap + u32(cmap + 8 + 8 * i)
        if platform != 3 or encoding not in (1, 10):
            continue
        if u16(offset) == 12:
            for group in range(u32(offset + 12)):
                start, end, glyph = struct.unpack_from(">III", data, offset + 16 + 12 * group)
                points |= {c for c in range(start, end + 1) if glyph + c - start}
        elif u16(offset) == 4:
            segments = u16(offset + 6) // 2
            ends, starts = offset + 14, offset + 16 + 2 * segments
            deltas, range_offsets = starts + 2 * segments, starts + 4 * segments
            for k in range(segments):
                start, end = u16(starts + 2 * k), u16(ends + 2 * k)
                delta, range_offset = u16(deltas + 2 * k), u16(range_offsets + 2 * k)
                for c in range(start, min(end, 0xFFFE) + 1):
                    glyph = (c + delta) & 0xFFFF if range_offset == 0 \
                        else u16(range_offsets + 2 * k + range_offset + 2 * (c - start))
                    if glyph:
                        points.add(c)
    return points


def check_font(root, font_path):
    _, required = wanted_code_points(root)
    covered = character_map(font_path)
    missing = sorted(required - covered)
    extra = sorted(covered & NEVER_INCLUDED)
    if missing or extra:
        if missing:
            print(f"{font_path.name} lacks characters the texts use: "
                  + "".join(chr(p) for p in missing) + " (run tools/make_cjk_font.py)", file=sys.stderr)
        if extra:
            print(f"{font_path.name} covers characters it must leave to the system: "
                  + " ".join(f"U+{p:04X}" for p in extra), file=sys.stderr)
        return 1
    return 0


def to_truetype(font):
    """Replaces the CFF outlines by quadratic glyf outlines."""
    from fontTools.pens.cu2quPen import Cu2QuPen
    from fontTools.pens.ttGlyphPen import TTGlyphPen
    from fontTools.ttLib import newTable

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
    parser.add_argument("--check", action="store_true",
                        help="check the committed font against the texts; write nothing")
    args = parser.parse_args()

    if args.check:
        return check_font(root, args.output)

    from fontTools import subset
    from fontTools.ttLib import TTFont

    wanted, _ = wanted_code_points(root)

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
