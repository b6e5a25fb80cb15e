#!/usr/bin/env python3
"""Writes the ten vector documents of the user interface into resources/ui/:

  VelmoraPlinkettUI.zepui   the instrument page (plain JSON)
  OrbelinLogo.zepui         the maker's logo (plain JSON)
  VelmoraLabsLogo.zepui     the lab's logo (plain JSON)
  ModelX1.zepui, ModelX2.zepui, ModelB.zepui, BF528.zepui, 26100.zepui
                            the keyboard artworks (gzip)
  ClassicRackPiano.zepui, SoundModulePianoS.zepui
                            the two rack modules (gzip)

Everything is drawn from the tables below; the wordmarks are the outlines of Arimo
(resources/fonts/Arimo-Regular.ttf, read with fontTools). The output is deterministic: the same
data gives the same bytes (gzip members carry no name and a zero timestamp).

  python3 tools/make_ui_documents.py            write the documents
  python3 tools/make_ui_documents.py --check    compare the committed documents with a fresh build
"""

import argparse
import gzip
import json
import math
import sys
from pathlib import Path

from fontTools.pens.basePen import BasePen
from fontTools.ttLib import TTFont

ROOT = Path(__file__).resolve().parent.parent
UI = ROOT / "resources" / "ui"
ARIMO = ROOT / "resources" / "fonts" / "Arimo-Regular.ttf"


def num(value):
    """Numbers rounded to three decimals; whole values written as integers."""
    value = round(float(value), 3)
    return int(value) if value == int(value) else value


def box(x, y, w, h, **extra):
    geometry = {"x": num(x), "y": num(y), "width": num(w), "height": num(h)}
    geometry.update({k: num(v) for k, v in extra.items()})
    return geometry


def solid(color, opacity=None):
    fill = {"type": "solid", "color": color}
    if opacity is not None:
        fill["opacity"] = num(opacity)
    return fill


def linear(angle, *stops):
    return {"type": "linear", "angle": num(angle),
            "stops": [{"position": num(p), "color": c} for p, c in stops]}


def stroke(color, width=1.0, opacity=None):
    s = {"enabled": True, "width": num(width), "color": color}
    if opacity is not None:
        s["opacity"] = num(opacity)
    return s


def element(kind, name, geometry, fill=None, **extra):
    e = {"type": kind}
    if name:
        e["name"] = name
    e["geometry"] = geometry
    if fill is not None:
        e["fill"] = fill
    for key, value in extra.items():
        if value is not None:
            e[key] = value
    return e


def rect(name, x, y, w, h, fill, radius=0.0, **extra):
    return element("rect", name, box(x, y, w, h, cornerRadius=radius) if radius else box(x, y, w, h), fill, **extra)


def ellipse(name, x, y, w, h, fill, **extra):
    return element("ellipse", name, box(x, y, w, h), fill, **extra)


def text(name, x, y, w, h, content, size, family, color, alignment="left", opacity=None, **extra):
    t = {"content": content, "fontSize": num(size), "fontFamily": family, "color": color, "alignment": alignment}
    fill = solid(color, opacity) if opacity is not None else None
    return element("text", name, box(x, y, w, h), fill, text=t, **extra)


def group(name, x, y, w, h, children, **extra):
    return element("group", name, box(x, y, w, h), children=children, **extra)


def node(x, y, inp=None, out=None):
    n = {"x": num(x), "y": num(y)}
    if inp is not None:
        n["inX"], n["inY"] = num(inp[0]), num(inp[1])
    if out is not None:
        n["outX"], n["outY"] = num(out[0]), num(out[1])
    return n


def polygon(points):
    return {"nodes": [node(x, y) for x, y in points], "closed": True}


def circle_contour(cx, cy, r):
    k = 0.5523 * r
    return {"closed": True, "nodes": [
        node(cx, cy - r, (cx - k, cy - r), (cx + k, cy - r)),
        node(cx + r, cy, (cx + r, cy - k), (cx + r, cy + k)),
        node(cx, cy + r, (cx + k, cy + r), (cx - k, cy + r)),
        node(cx - r, cy, (cx - r, cy + k), (cx - r, cy - k)),
    ]}


def path(name, contours, fill, ident=None, fill_rule=None, **extra):
    xs = [n["x"] for c in contours for n in c["nodes"]]
    ys = [n["y"] for c in contours for n in c["nodes"]]
    geometry = box(min(xs), min(ys), max(xs) - min(xs), max(ys) - min(ys))
    e = element("path", name, geometry, fill, id=ident, contours=contours, **extra)
    if fill_rule:
        e["fillRule"] = fill_rule
    return e


def document(width, height, elements, metadata=None):
    return {"format": "ZEPUI", "schemaVersion": 1, "designSize": {"width": num(width), "height": num(height)},
            "metadata": metadata or {}, "elements": elements}


# ---------------------------------------------------------------------------------------------
# Wordmarks from Arimo's outlines

class ContourPen(BasePen):
    """Collects glyph outlines as document contours: quadratic segments become cubic handles."""

    def __init__(self, glyph_set, transform):
        super().__init__(glyph_set)
        self.transform = transform
        self.contours = []
        self.nodes = []

    def _moveTo(self, p):
        self.nodes = [{"p": self.transform(p)}]

    def _lineTo(self, p):
        self.nodes.append({"p": self.transform(p)})

    def _curveToOne(self, p1, p2, p3):
        self.nodes[-1]["out"] = self.transform(p1)
        self.nodes.append({"p": self.transform(p3), "in": self.transform(p2)})

    def _qCurveToOne(self, p1, p2):
        p0 = self._getCurrentPoint()
        c1 = (p0[0] + 2 / 3 * (p1[0] - p0[0]), p0[1] + 2 / 3 * (p1[1] - p0[1]))
        c2 = (p2[0] + 2 / 3 * (p1[0] - p2[0]), p2[1] + 2 / 3 * (p1[1] - p2[1]))
        self._curveToOne(c1, c2, p2)

    def _closePath(self):
        nodes = self.nodes
        if len(nodes) > 1 and nodes[-1]["p"] == nodes[0]["p"]:
            last = nodes.pop()
            if "in" in last:
                nodes[0]["in"] = last["in"]
        self.contours.append(nodes)
        self.nodes = []

    _endPath = _closePath


def wordmark_contours(font, word, letter_spacing=0.0):
    """The word's outlines in font units, baseline at 0, y up, and its advance."""
    cmap = font.getBestCmap()
    glyph_set = font.getGlyphSet()
    contours = []
    x = 0.0
    for ch in word:
        name = cmap[ord(ch)]
        pen = ContourPen(glyph_set, lambda p, dx=x: (p[0] + dx, p[1]))
        glyph_set[name].draw(pen)
        contours.extend(pen.contours)
        x += glyph_set[name].width + letter_spacing
    return contours, x - letter_spacing


def raw_bounds(contours):
    points = [pt for c in contours for n in c for pt in [n["p"]] + [n[k] for k in ("in", "out") if k in n]]
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return min(xs), min(ys), max(xs), max(ys)


def place(contours, scale, dx, dy):
    """Font-unit contours (y up) to document contours (y down) scaled and moved."""
    def t(p):
        return (dx + p[0] * scale, dy - p[1] * scale)
    out = []
    for c in contours:
        nodes = []
        for n in c:
            nodes.append(node(*t(n["p"]), t(n["in"]) if "in" in n else None, t(n["out"]) if "out" in n else None))
        out.append({"nodes": nodes, "closed": True})
    return out


def keys_mark(x, y, h):
    """The mark: three key-like bars of a rounded-off keyboard, h high, starting at x."""
    w = h * 0.26
    gap = h * 0.1
    bars = []
    for i, top in enumerate((0.0, 0.22, 0.0)):
        left = x + i * (w + gap)
        bars.append(polygon([(left, y + top * h), (left + w, y + top * h), (left + w, y + h), (left, y + h)]))
    return bars, 3 * w + 2 * gap


def logo_paths(font, word, x, y, w, h, text_color, mark_color, letter_spacing=60.0):
    """A mark and a wordmark fitted (uniformly, left aligned, vertically centred) into x, y, w, h."""
    contours, _ = wordmark_contours(font, word, letter_spacing)
    x0, y0, x1, y1 = raw_bounds(contours)
    cap = y1 - y0
    mark, mark_w = keys_mark(0.0, 0.0, cap)
    gap = cap * 0.45
    total_w = mark_w + gap + (x1 - x0)
    scale = min(w / total_w, h / cap)
    top = y + (h - cap * scale) / 2
    mark_contours = [{"nodes": [node(x + n["x"] * scale, top + n["y"] * scale) for n in c["nodes"]], "closed": True}
                     for c in mark]
    word_contours = place(contours, scale, x + (mark_w + gap - x0) * scale, top + y1 * scale)
    return (path(None, word_contours, solid(text_color), ident=word.lower().replace(" ", "_") + "_wordmark",
                 fill_rule="nonzero"),
            path(None, mark_contours, solid(mark_color), ident=word.lower().replace(" ", "_") + "_mark"))


def logo_document(font, word, box_w, box_h, text_color, mark_color, spacing):
    height = 100.0
    width = height * box_w / box_h
    wordmark, mark = logo_paths(font, word, 0, 0, width, height, text_color, mark_color, spacing)
    elements = [mark, wordmark]
    xs = [e["geometry"]["x"] for e in elements] + [e["geometry"]["x"] + e["geometry"]["width"] for e in elements]
    ys = [e["geometry"]["y"] for e in elements] + [e["geometry"]["y"] + e["geometry"]["height"] for e in elements]
    ink = (min(xs), min(ys), max(xs) - min(xs), max(ys) - min(ys))
    # The art bounds hug the ink and take the box's shape, so the logo fills its box.
    aspect = box_w / box_h
    bw, bh = ink[2], ink[3]
    if bw / bh < aspect:
        bw = bh * aspect
    else:
        bh = bw / aspect
    art = {"x": num(ink[0] + (ink[2] - bw) / 2), "y": num(ink[1] + (ink[3] - bh) / 2),
           "width": num(bw), "height": num(bh)}
    return document(width, height, elements, {"artBounds": art})


# ---------------------------------------------------------------------------------------------
# The instrument page

def main_page(font):
    logo_word, logo_mark = logo_paths(font, "VELMORA PLINKETT", 15.66, 18.04, 228.1, 26.7, "f3f5f7", "f04c43", 40.0)
    arrow = path("琴型切换按钮（右）", [{"closed": True, "nodes": [
        node(612, 103), node(623, 109.5), node(612, 116), node(614.5, 109.5)]}], solid("f7f6f3"),
        ident="instrument_arrow")
    # Outlines are cached by id: every path needs one of its own.
    cross = [path(None, [{"closed": False, "nodes": [node(a[0], a[1]), node(b[0], b[1])]}], solid("00000000"),
                  ident=ident, stroke=dict(stroke("f3f5f7", 2.2), cap="round"))
             for ident, a, b in (("close_cross_falling", (959, 20.5), (975.1, 36.6)),
                                 ("close_cross_rising", (975.1, 20.5), (959, 36.6)))]
    slider = element("slider", "滑杆", box(355, 345.1, 290, 24), control={
        "minimum": 0, "maximum": 1, "defaultValue": 0.2, "orientation": "horizontal", "trackThickness": 8,
        "thumbSize": 15, "trackColor": "11151b", "accentColor": "f04c43", "indicatorColor": "ffffff"})
    caption = "2b3038"
    elements = [
        rect("主背景", 0, 0, 1000, 660, linear(90, (0, "bccad2"), (1, "98aab4"))),
        rect("底部参数栏", 0, 430, 1000, 230, solid("1f1f23")),
        rect("矩形", 400, 87.1, 200, 45, solid("000000", 0.4), 8),
        text("文字", 420, 98, 160, 24.3, "Model X", 19, "Noto Sans", "f3f5f7", "center"),
        arrow,
        slider,
        text("距离文字", 460, 367.6, 80, 20, "Distance", 15, "Arimo", caption, "center"),
        text("近文字", 360, 367.6, 50, 17, "Close", 15, "Arimo", caption, "left"),
        text("远文字", 610, 367.6, 30, 17, "Far", 15, "Arimo", caption, "right"),
        text("距离文字 副本", 480, 388, 40, 15.4, "0.20", 12, "Noto Sans Light", caption, "center"),
        rect("关于界面背景", 0, 0, 1000, 660, solid("27272b"), visible=False),
        rect("顶栏", 0, 0, 1000, 58, solid("1f1f23")),
        rect("底栏", 0, 630, 1000, 30, solid("18181b")),
        rect("logo点击判定框", 0, 0, 259, 58, solid("27272b"), visible=False),
        group("logo", 15.66, 18.04, 228.1, 26.7, [logo_word, logo_mark]),
        rect("预设边框", 382.5, 0, 235, 58, solid("18181b")),
        text("预设名称文字", 380, 27.1, 240, 19.8, "Preset", 16, "Noto Sans", "f7f6f3", "center"),
        text("预设文字", 469.7, 9.3, 62.2, 14, "Presets", 11, "Noto Sans Light", "f7f6f3", "center", opacity=0.8),
        rect("叉号点击判定框", 934, 0, 66, 58, solid("27272b"), visible=False),
        group("返回叉号", 957.5, 19, 19.1, 19.1, cross, visible=False),
    ]
    return document(1000, 660, elements)


# ---------------------------------------------------------------------------------------------
# Keyboards

WHITE_CLASSES = (0, 2, 4, 5, 7, 9, 11)
BLACK_AFTER = (0, 2, 5, 7, 9)  # white pitch classes followed by a black key

# Each keyboard: its instrument area (for the shape of the art), the notes of its lowest and highest
# key, the key-name offset (names are note - offset) and the colours and parts of its body.
KEYBOARDS = {
    "ModelX1.zepui": dict(area=(490, 180), low=48, high=84, offset=-12, label="MODEL X",
                          body=("f4f2ee", "d9d6cf"), panel="2d3036", accent="e8473f", speaker="left-right",
                          white="fbfaf7", black="1d1f24", buttons=("e8473f", "f2b233", "3a8fd6", "4caf6a")),
    "ModelX2.zepui": dict(area=(490, 180), low=36, high=84, offset=-12, label="MODEL X2",
                          body=("34373e", "1f2126"), panel="15171a", accent="34c3b0", speaker="top",
                          white="f6f5f1", black="111215", buttons=("34c3b0", "34c3b0", "f6f5f1", "f6f5f1")),
    "ModelB.zepui": dict(area=(480, 192), low=53, high=84, offset=0, label="MODEL B",
                         body=("4a78b8", "345d96"), panel="f0ede6", accent="f7c948", speaker="left",
                         white="fdfcf8", black="22252b", buttons=("f7c948", "e8473f", "f0ede6", "f0ede6")),
    "BF528.zepui": dict(area=(465.5, 171), low=41, high=77, offset=0, label="BF-528",
                        body=("c9cdd2", "a7adb4"), panel="2b2e33", accent="f08a24", speaker="left-right",
                        white="fbfbf9", black="202226", buttons=("f08a24", "f08a24", "2b2e33", "2b2e33")),
    "26100.zepui": dict(area=(510, 188), low=36, high=96, offset=0, label="26100",
                        body=("e3cf9f", "c6ab72"), panel="3b2f22", accent="b0392e", speaker="top",
                        white="fffdf6", black="2a211a", buttons=("b0392e", "3b2f22", "3b2f22", "3b2f22")),
}


def white_notes(low, high):
    return [n for n in range(low, high + 1) if n % 12 in WHITE_CLASSES]


def keyboard_document(spec):
    area_w, area_h = spec["area"]
    W = 1000.0
    H = W * area_h / area_w
    ink = "1a1c20"
    body_y, body_h = H * 0.06, H * 0.9
    body_x, body_w = W * 0.01, W * 0.98
    elements = [
        rect("机身阴影", body_x + 6, body_y + 10, body_w, body_h, solid("000000", 0.18), 26),
        rect("机身", body_x, body_y, body_w, body_h, linear(90, (0, spec["body"][0]), (1, spec["body"][1])), 26,
             stroke=stroke("000000", 1.5, 0.25)),
    ]

    # keybed
    whites = white_notes(spec["low"], spec["high"])
    bed_x, bed_w = body_x + 34, body_w - 68
    bed_y = body_y + body_h * 0.44
    bed_h = body_y + body_h - 22 - bed_y
    elements.append(rect("键槽", bed_x - 6, bed_y - 8, bed_w + 12, bed_h + 14, solid("121316"), 6))
    elements.append(rect("键槽护条", bed_x - 6, bed_y - 8, bed_w + 12, 8, solid(spec["accent"])))

    # the panel above the keys: speaker grilles, display, buttons, label, status light
    panel_top = body_y + 22
    panel_h = bed_y - 26 - panel_top
    grille_parts = []

    def grille(x, y, w, h):
        grille_parts.append(rect("扬声器", x, y, w, h, solid(spec["panel"]), 10))
        rows = max(3, int(h // 12))
        cols = max(4, int(w // 12))
        r = min(w / cols, h / rows) * 0.32
        for i in range(rows):
            for j in range(cols):
                cx = x + (j + 0.5) * w / cols
                cy = y + (i + 0.5) * h / rows
                grille_parts.append(ellipse(None, cx - r, cy - r, 2 * r, 2 * r, solid("000000", 0.55)))

    grille_w = W * 0.2
    speaker = spec["speaker"]
    centre_x0, centre_x1 = body_x + 40, body_x + body_w - 40
    if speaker in ("left-right", "left"):
        grille(body_x + 40, panel_top, grille_w, panel_h)
        centre_x0 = body_x + 60 + grille_w
    if speaker == "left-right":
        grille(body_x + body_w - 40 - grille_w, panel_top, grille_w, panel_h)
        centre_x1 = body_x + body_w - 60 - grille_w
    if speaker == "top":
        grille(body_x + body_w - 40 - grille_w * 1.4, panel_top, grille_w * 1.4, panel_h)
        centre_x1 = body_x + body_w - 60 - grille_w * 1.4
    elements.extend(grille_parts)

    cw = centre_x1 - centre_x0
    # display
    lcd_w, lcd_h = min(150.0, cw * 0.42), panel_h * 0.46
    lcd_x = centre_x0 + (cw - lcd_w) / 2
    elements.append(rect("显示屏框", lcd_x - 5, panel_top - 5, lcd_w + 10, lcd_h + 10, solid(spec["panel"]), 6))
    elements.append(rect("显示屏", lcd_x, panel_top, lcd_w, lcd_h, linear(90, (0, "b9cf9a"), (1, "9fb77f")), 3))
    elements.append(text("显示屏文字", lcd_x, panel_top + lcd_h * 0.2, lcd_w, lcd_h * 0.6, "001  PIANO",
                         lcd_h * 0.42, "Arimo", "33402a", "center"))
    # buttons under the display
    by = panel_top + lcd_h + panel_h * 0.12
    bh = panel_h * 0.2
    n = len(spec["buttons"])
    bw = (cw - 12 * (n - 1)) / n
    bw = min(bw, 46.0)
    bx0 = centre_x0 + (cw - (n * bw + 12 * (n - 1))) / 2
    for i, colour in enumerate(spec["buttons"]):
        elements.append(rect("按钮", bx0 + i * (bw + 12), by, bw, bh, solid(colour), bh / 2,
                             stroke=stroke("000000", 1, 0.3)))
    # label and status light
    label_y = body_y + body_h * 0.335
    elements.append(text("型号", centre_x0, label_y, cw, 18, spec["label"], 16, "Arimo", spec["accent"], "center"))
    light_r = 6.5
    elements.append(ellipse("状态灯座", centre_x0 - 4, label_y + 1, 2 * light_r + 6, 2 * light_r + 6,
                            solid(spec["panel"])))
    elements.append(element("ellipse", "状态灯", box(centre_x0 - 1, label_y + 4, 2 * light_r, 2 * light_r),
                            solid("5b1f1c"), id="jv_396"))

    # the keys: one flat list, white keys then black keys, each followed by its layer
    kw = bed_w / len(whites)
    wh = bed_h
    offset = spec["offset"]
    keys = []
    for i, note in enumerate(whites):
        x = bed_x + i * kw
        keys.append(rect(f"白键 {note - offset}", x + 0.6, bed_y, kw - 1.2, wh, solid(spec["white"]), 2.5,
                         stroke=stroke("000000", 0.8, 0.35)))
        keys.append(rect("白键前端", x + 0.6, bed_y + wh - 7, kw - 1.2, 7, solid("d8d5cc"), 2.5))
    bw_key = kw * 0.58
    bh_key = wh * 0.62
    for i, note in enumerate(whites):
        if note % 12 in BLACK_AFTER and note + 1 <= spec["high"]:
            x = bed_x + (i + 1) * kw - bw_key / 2
            keys.append(rect(f"黑键 {note + 1 - offset}", x, bed_y, bw_key, bh_key, solid(spec["black"]), 2))
            keys.append(rect("黑键顶面", x + bw_key * 0.16, bed_y + 1, bw_key * 0.68, bh_key - 8,
                             solid("3a3d44" if spec["black"] < "30" else "4a4f57"), 1.5))
    elements.append(group("键盘", bed_x, bed_y, bed_w, bed_h, keys))
    return document(W, H, elements, {"artBounds": {"x": 0, "y": 0, "width": num(W), "height": num(H)}})


# ---------------------------------------------------------------------------------------------
# Rack modules

def rack_frame(x, y, w, h, face, label, label_x, elements):
    ear = h * 0.09
    elements.append(rect("机架耳", x, y, w, h, linear(90, (0, "5a5e66"), (1, "3d4047")), 4))
    elements.append(rect("面板", x + ear, y + 2, w - 2 * ear, h - 4, linear(90, (0, face[0]), (1, face[1])), 3,
                         stroke=stroke("000000", 1.2, 0.4)))
    for sx in (x + ear / 2, x + w - ear / 2):
        for sy in (y + h * 0.2, y + h * 0.8):
            elements.append(ellipse("螺丝孔", sx - ear * 0.22, sy - ear * 0.22, ear * 0.44, ear * 0.44,
                                    solid("1b1c1f")))
    elements.append(text("标牌", label_x, y + 10, 280, 20, label, 15, "Arimo", "d9dce1", "left"))


def classic_rack_piano():
    aspect = 614 / 113
    x, w = 40.0, 920.0
    h = w / aspect
    y = 296.38 - h * 0.34
    elements = []
    rack_frame(x, y, w, h, ("2c2f35", "1d1f23"), "RP-1  PIANO MODULE", 294.0, elements)
    cx, cy = 132.65, 296.38
    # the master volume knob: ring, cap and the turning cap with its slot
    elements.append(element("ellipse", "音量旋钮外圈", box(cx - 42, cy - 42, 84, 84), solid("0f1012"), id="jv_29",
                            stroke=stroke("6b7079", 1.5)))
    elements.append(element("ellipse", "音量旋钮", box(cx - 34, cy - 34, 68, 68), solid("3b3f46"), id="jv_30"))
    cap = circle_contour(cx, cy, 28)
    slot = polygon([(cx - 2.6, cy - 25), (cx + 2.6, cy - 25), (cx + 2.6, cy - 9), (cx - 2.6, cy - 9)])
    elements.append(path("音量指针", [cap, slot], solid("585d66"), ident="jv_31"))
    for i in range(11):
        a = math.radians(-135 + 27 * i)
        r0, r1 = 46, 50 if i % 5 else 53
        elements.append(element("line", "刻度", box(cx + r0 * math.sin(a), cy - r0 * math.cos(a),
                                                   (r1 - r0) * math.sin(a), -(r1 - r0) * math.cos(a)),
                                stroke=stroke("9aa0a9", 1.4)))
    elements.append(text("音量文字", cx - 40, y + h - 24, 80, 14, "VOLUME", 10, "Arimo", "9aa0a9", "center"))
    # display window and buttons
    dx, dy = 300.0, y + 34
    elements.append(rect("显示屏框", dx - 6, dy - 6, 292, 82, solid("0b0c0e"), 5))
    elements.append(rect("显示屏", dx, dy, 280, 70, linear(90, (0, "2e4a3a"), (1, "1f3529")), 3))
    elements.append(text("显示屏文字", dx + 12, dy + 20, 256, 30, "GRAND  01", 26, "Arimo", "8fe0a8", "left"))
    for i in range(4):
        elements.append(rect("按钮", 620 + i * 62, y + 52, 48, 22, solid("4a4e56"), 4, stroke=stroke("000000", 1, 0.4)))
    elements.append(text("按钮文字", 620, y + 82, 234, 14, "PROGRAM  -    +    EDIT", 10, "Arimo", "9aa0a9",
                         "left"))
    elements.append(ellipse("状态灯座", 879, y + 50, 24, 24, solid("0f1012")))
    elements.append(element("ellipse", "状态灯", box(883, y + 54, 16, 16), solid("4a1a18"), id="jv_396"))
    elements.append(rect("电源开关", 880, y + 96, 24, 34, solid("15161a"), 3, stroke=stroke("6b7079", 1)))
    art = {"x": num(x), "y": num(y), "width": num(w), "height": num(h)}
    return document(1000, 660, elements, {"artBounds": art})


DIGITS_5X7 = {
    0: (".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."),
    1: ("..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."),
    2: (".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"),
    3: ("#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."),
    4: ("...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."),
    5: ("#####", "#....", "####.", "....#", "....#", "#...#", ".###."),
    6: ("..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."),
    7: ("#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."),
    8: (".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."),
    9: (".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."),
}


def digit_squares(d):
    return [[c, r, 0.9, 0.9] for r, row in enumerate(DIGITS_5X7[d]) for c, mark in enumerate(row) if mark == "#"]


def sound_module_piano():
    W, H = 1080.0, 1080.0 * 109 / 540
    elements = []
    rack_frame(0, 0, W, H, ("e4e1da", "c9c5bc"), "SOUND MODULE  PIANO S", 36.0, elements)
    elements[-1]["text"]["color"] = "3a3d44"
    # LCD with meter and level readout
    lx, ly, lw, lh = 300.0, 40.0, 300.0, 120.0
    elements.append(rect("显示屏框", lx - 8, ly - 8, lw + 16, lh + 16, solid("2a2c31"), 6))
    elements.append(rect("显示屏", lx, ly, lw, lh, linear(90, (0, "cdd9a6"), (1, "b4c38c")), 3))
    meter = {"x": lx + 22, "y": ly + 14, "width": 26, "height": 4.4, "step": 6.2}
    for i in range(1, 16):
        elements.append(rect("电平格", meter["x"], meter["y"] + (15 - i) * meter["step"], meter["width"],
                             meter["height"], solid("63471c", 0.1)))
    elements.append(text("显示屏标签", lx + 70, ly + 14, 120, 14, "LEVEL", 12, "Arimo", "4c3a1c", "left"))
    elements.append(text("显示屏标签", lx + 70, ly + 90, 200, 14, "PIANO S  01", 12, "Arimo", "4c3a1c", "left"))
    lcd = {"x": lx + 150, "y": ly + 36, "scaleX": 6.4, "scaleY": 6.4, "advance": 42,
           "digits": [digit_squares(d) for d in range(10)]}
    # level keys, volume knob, status light
    down = {"x": 640.0, "y": 62.0, "width": 56.0, "height": 34.0}
    up = {"x": 706.0, "y": 62.0, "width": 56.0, "height": 34.0}
    for key, sign in ((down, "-"), (up, "+")):
        elements.append(rect("电平键", key["x"], key["y"], key["width"], key["height"], solid("4a4e56"), 2,
                             stroke=stroke("000000", 1, 0.4)))
        elements.append(text("电平键文字", key["x"], key["y"] + 5, key["width"], 24, sign, 22, "Arimo", "e8e9ec",
                             "center"))
    elements.append(text("电平键标签", 640, 104, 122, 14, "LEVEL", 11, "Arimo", "3a3d44", "center"))
    knob = {"x": 860.0, "y": 40.0, "width": 120.0, "height": 120.0}
    kcx, kcy = knob["x"] + 60, knob["y"] + 60
    elements.append(ellipse("音量旋钮外圈", kcx - 56, kcy - 56, 112, 112, solid("2a2c31")))
    elements.append(element("ellipse", "音量旋钮", box(kcx - 46, kcy - 46, 92, 92), solid("3d4047"), id="smp_knob"))
    elements.append(text("音量文字", kcx - 50, knob["y"] + 124, 100, 14, "VOLUME", 11, "Arimo", "3a3d44", "center"))
    elements.append(ellipse("状态灯座", 795, 68, 24, 24, solid("2a2c31")))
    elements.append(element("ellipse", "状态灯", box(799, 72, 16, 16), solid("4a1a18"), id="jv_396"))
    metadata = {
        "artBounds": {"x": 0, "y": 0, "width": num(W), "height": num(H)},
        "channelOneMeter": {k: num(v) for k, v in meter.items()},
        "lcdLevelValue": {k: (v if k == "digits" else num(v)) for k, v in lcd.items()},
        "lcdInkColor": "ff3b2c14",
        "masterVolumeKnob": {k: num(v) for k, v in knob.items()},
        "masterVolumeElementIds": ["smp_knob"],
        "levelDownKey": {k: num(v) for k, v in down.items()},
        "levelUpKey": {k: num(v) for k, v in up.items()},
    }
    return document(W, H, elements, metadata)


# ---------------------------------------------------------------------------------------------

def build():
    font = TTFont(str(ARIMO))
    docs = {
        "VelmoraPlinkettUI.zepui": (main_page(font), False),
        "OrbelinLogo.zepui": (logo_document(font, "ORBELIN", 400, 76, "f3f5f7", "f04c43", 70.0), False),
        "VelmoraLabsLogo.zepui": (logo_document(font, "VELMORA LABS", 390, 32.77083, "f3f5f7", "f04c43", 90.0),
                                  False),
        "ClassicRackPiano.zepui": (classic_rack_piano(), True),
        "SoundModulePianoS.zepui": (sound_module_piano(), True),
    }
    for name, spec in KEYBOARDS.items():
        docs[name] = (keyboard_document(spec), True)
    out = {}
    for name, (doc, packed) in docs.items():
        data = (json.dumps(doc, ensure_ascii=False, separators=(",", ":")) + "\n").encode("utf-8")
        out[name] = gzip.compress(data, compresslevel=9, mtime=0) if packed else data
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--check", action="store_true", help="compare the committed documents; write nothing")
    args = parser.parse_args()
    documents = build()
    if args.check:
        stale = [n for n, data in documents.items() if not (UI / n).is_file() or (UI / n).read_bytes() != data]
        for n in stale:
            print(f"{n} differs from what tools/make_ui_documents.py makes", file=sys.stderr)
        return 1 if stale else 0
    for n, data in sorted(documents.items()):
        (UI / n).write_bytes(data)
        print(f"{n}: {len(data)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
