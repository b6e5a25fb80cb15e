#!/usr/bin/env python3
"""Writes the ten demo songs (Standard MIDI Files) from their note data.

Each resources/songs/<name>.song holds one song in a small text notation (described below);
this script turns it into resources/songs/<name>.mid: format 1, 96 ticks per quarter note,
a conductor track (name, origin, tempo, metre) followed by one track per part, each part on
its own MIDI channel. The output depends only on the note data, so running the script twice
gives the same bytes; --check compares the committed files with a fresh rendering instead of
writing them.

Notation (whitespace separates tokens, a word starting with "#" starts a comment):

  Header lines, before the first part:
    title <text>               name of the conductor track
    origin <text>              where the tune comes from (written as a text event)
    tempo <bpm>                initial tempo in quarter notes per minute
    meter <n>/<d>              time signature
    range <low> <high>         every note of the song must lie in low..high (MIDI numbers)
    define <NAME> ... end      a named run of part tokens, used as $NAME or $NAME+3 / $NAME-2
                               (transposed by semitones)
  Parts:
    part <name> channel <1..16>
      followed by part tokens until the next "part" or the end of the file.

  Part tokens (time advances by the duration of notes, chords and rests):
    C4:q  F#5:e.  Bb3:h:90     a note (C4 = MIDI 60); duration; optional fixed velocity
    C4+E4+G4:h                 notes sounding together
    r:q                        a rest
    {Am}:h  {G7/B}:q           a chord symbol, played in the part's current style
    |                          bar line: checked to fall on a bar boundary
    v<n>                       base velocity (metric accents are added to it)
    gate:<percent>             sounding share of each written duration (default 92)
    style:<block|alberti|arp|waltz|stride|bass|pulse>
    unit:<duration>            step of the patterned styles (default e)
    center:<note>              chords are voiced around this note (default 60)
    bass:<note>                bass notes of chord styles are placed around this note
    ped+  ped-  ped^           sustain pedal down, up, and change (up then down at once)
    bend:<x>                   pitch bend to x semitones (range +-2)
    bend:<x>><y>:<duration>    pitch-bend glide from x to y over the duration
    bend:<x>><y>:<duration>@<delay>   the same glide, starting after the delay
    tempo:<bpm>                tempo change at this point (conductor track)

  Durations: w h q e s t (whole to 32nd), "." dots it, "3" makes it a triplet value,
  a plain number is ticks, and parts may be joined with "~" (h~e).
"""

import argparse
import re
import sys
from pathlib import Path

TICKS_PER_QUARTER = 96
DEFAULT_GATE_PERCENT = 92
BEND_STEP_TICKS = 6
SONG_NAMES = [
    "childhoodcore", "modelbshortvideos", "modelx2", "modelx", "modelb",
    "gorgeousrack", "toweroncat", "bf528", "golden26100", "demo",
]

DURATION_TICKS = {"w": 384, "h": 192, "q": 96, "e": 48, "s": 24, "t": 12}
PITCH_CLASSES = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
CHORD_QUALITIES = {
    "": [0, 4, 7], "m": [0, 3, 7], "7": [0, 4, 7, 10], "maj7": [0, 4, 7, 11],
    "m7": [0, 3, 7, 10], "dim": [0, 3, 6], "dim7": [0, 3, 6, 9], "aug": [0, 4, 8],
    "sus2": [0, 2, 7], "sus4": [0, 5, 7], "6": [0, 4, 7, 9], "m6": [0, 3, 7, 9],
    "add9": [0, 4, 7, 14], "m7b5": [0, 3, 6, 10], "9": [0, 4, 7, 10, 14],
}

# Event kinds in the order they are written when they share a tick: releases first, so a
# repeated note is never cut by its own note-off, then controllers, bends and new notes.
NOTE_OFF, CONTROLLER, PITCH_BEND, NOTE_ON = 0, 1, 2, 3


class SongError(Exception):
    pass


def parse_duration(text):
    total = 0
    for piece in text.split("~"):
        match = re.fullmatch(r"(\d+)|([whqest])(\.*)(3?)", piece)
        if not match:
            raise SongError(f"bad duration '{text}'")
        if match.group(1):
            ticks = int(match.group(1))
        else:
            base = DURATION_TICKS[match.group(2)]
            ticks, add = base, base
            for _ in match.group(3):
                add //= 2
                ticks += add
            if match.group(4):
                if (ticks * 2) % 3:
                    raise SongError(f"triplet of '{piece}' is not a whole number of ticks")
                ticks = ticks * 2 // 3
        total += ticks
    if total <= 0:
        raise SongError(f"duration '{text}' is empty")
    return total


def parse_pitch(text):
    match = re.fullmatch(r"([A-G])([#b]?)(-?\d)", text)
    if not match:
        raise SongError(f"bad note '{text}'")
    semitone = PITCH_CLASSES[match.group(1)] + {"": 0, "#": 1, "b": -1}[match.group(2)]
    return (int(match.group(3)) + 1) * 12 + semitone


def parse_chord(text):
    match = re.fullmatch(r"([A-G])([#b]?)([a-z0-9]*)(?:/([A-G])([#b]?))?", text)
    if not match or match.group(3) not in CHORD_QUALITIES:
        raise SongError(f"bad chord '{text}'")
    root = (PITCH_CLASSES[match.group(1)] + {"": 0, "#": 1, "b": -1}[match.group(2)]) % 12
    bass = root
    if match.group(4):
        bass = (PITCH_CLASSES[match.group(4)] + {"": 0, "#": 1, "b": -1}[match.group(5)]) % 12
    return root, CHORD_QUALITIES[match.group(3)], bass


def voice_chord(root, intervals, center):
    """Closed voicing of the chord whose mean pitch lies nearest to center (lowest wins ties)."""
    classes = sorted({(root + i) % 12 for i in intervals})
    best = None
    for low in range(center - 12, center + 12):
        if low % 12 not in classes:
            continue
        notes = [low]
        while len(notes) < len(classes):
            nxt = notes[-1] + 1
            while nxt % 12 not in classes or nxt % 12 in {n % 12 for n in notes}:
                nxt += 1
            notes.append(nxt)
        distance = abs(sum(notes) / len(notes) - center)
        if best is None or distance < best[0]:
            best = (distance, notes)
    return best[1]


def nearest_pitch(pitch_class, center):
    candidates = [p for p in range(center - 6, center + 6) if p % 12 == pitch_class % 12]
    return candidates[0]


class Song:
    def __init__(self, name):
        self.name = name
        self.title = name
        self.origin = ""
        self.tempo = 120.0
        self.meter = (4, 4)
        self.range = (0, 127)
        self.macros = {}
        self.parts = []  # (name, channel, tokens)

    @property
    def bar_ticks(self):
        return self.meter[0] * TICKS_PER_QUARTER * 4 // self.meter[1]


def read_song(path):
    song = Song(path.stem)
    # "#" starts a comment only at the start of a word, so sharps such as F#4 survive.
    lines = [re.sub(r"(^|\s)#.*", "", line).strip()
             for line in path.read_text(encoding="utf-8").splitlines()]
    current_tokens = None
    macro_name = None
    for number, line in enumerate(lines, 1):
        if not line:
            continue
        words = line.split()
        keyword = words[0]
        try:
            if macro_name is not None:
                if keyword == "end":
                    macro_name = None
                else:
                    song.macros[macro_name].extend(words)
                continue
            if keyword == "title":
                song.title = line[len("title"):].strip()
            elif keyword == "origin":
                song.origin = line[len("origin"):].strip()
            elif keyword == "tempo":
                song.tempo = float(words[1])
            elif keyword == "meter":
                numerator, denominator = words[1].split("/")
                song.meter = (int(numerator), int(denominator))
            elif keyword == "range":
                song.range = (int(words[1]), int(words[2]))
            elif keyword == "define":
                macro_name = words[1]
                song.macros[macro_name] = []
            elif keyword == "part":
                if len(words) != 4 or words[2] != "channel":
                    raise SongError("expected: part <name> channel <n>")
                current_tokens = []
                song.parts.append((words[1], int(words[3]), current_tokens))
            elif current_tokens is None:
                raise SongError(f"unknown header line '{keyword}'")
            else:
                current_tokens.extend(words)
        except (SongError, ValueError, IndexError) as error:
            raise SongError(f"{path.name}:{number}: {error}") from None
    if macro_name is not None:
        raise SongError(f"{path.name}: define {macro_name} has no end")
    return song


def expand_tokens(song, tokens, transpose=0, depth=0):
    if depth > 8:
        raise SongError("macros nest too deeply")
    for token in tokens:
        match = re.fullmatch(r"\$(\w+)([+-]\d+)?", token)
        if match:
            if match.group(1) not in song.macros:
                raise SongError(f"unknown macro ${match.group(1)}")
            shift = transpose + int(match.group(2) or 0)
            yield from expand_tokens(song, song.macros[match.group(1)], shift, depth + 1)
        else:
            yield token, transpose


class PartWriter:
    """Turns the tokens of one part into timed channel events."""

    def __init__(self, song, channel):
        self.song = song
        self.channel = channel
        self.time = 0
        self.velocity = 80
        self.gate = DEFAULT_GATE_PERCENT
        self.style = "block"
        self.unit = DURATION_TICKS["e"]
        self.center = 60
        self.bass_center = 48
        self.events = []  # (tick, kind, sequence, bytes)
        self.tempo_changes = []  # (tick, bpm)

    def add(self, tick, kind, data):
        self.events.append((tick, kind, len(self.events), bytes(data)))

    def accent(self, tick):
        bar = self.song.bar_ticks
        beat = TICKS_PER_QUARTER * 4 // self.song.meter[1]
        position = tick % bar
        if position == 0:
            return 10
        if self.song.meter[0] == 4 and position == bar // 2:
            return 5
        if position % beat == 0:
            return 0
        return -6

    def note(self, pitch, start, length, velocity=None):
        low, high = self.song.range
        if not low <= pitch <= high:
            raise SongError(f"note {pitch} at tick {start} lies outside the range {low}..{high}")
        if velocity is None:
            velocity = self.velocity + self.accent(start)
        velocity = max(1, min(127, velocity))
        sounding = max(1, length * self.gate // 100)
        self.add(start, NOTE_ON, [0x90 | (self.channel - 1), pitch, velocity])
        self.add(start + sounding, NOTE_OFF, [0x80 | (self.channel - 1), pitch, 64])

    def controller(self, tick, number, value):
        self.add(tick, CONTROLLER, [0xB0 | (self.channel - 1), number, value])

    def bend(self, tick, semitones):
        value = max(0, min(16383, 8192 + round(semitones / 2 * 8192)))
        self.add(tick, PITCH_BEND, [0xE0 | (self.channel - 1), value & 0x7F, value >> 7])

    def chord(self, symbol, duration, transpose):
        root, intervals, bass = parse_chord(symbol)
        root, bass = (root + transpose) % 12, (bass + transpose) % 12
        voicing = voice_chord(root, intervals, self.center)
        bass_note = nearest_pitch(bass, self.bass_center)
        fifth = nearest_pitch(root + 7, self.bass_center)
        beat = TICKS_PER_QUARTER * 4 // self.song.meter[1]
        start, end = self.time, self.time + duration

        if self.style == "block":
            for pitch in voicing:
                self.note(pitch, start, duration)
        elif self.style in ("alberti", "arp", "pulse"):
            if self.style == "alberti":
                pattern = [voicing[0], voicing[-1], voicing[1], voicing[-1]]
            elif self.style == "arp":
                rising = voicing + [voicing[0] + 12]
                pattern = rising + rising[-2:0:-1]
            else:
                pattern = None
            step = 0
            for tick in range(start, end, self.unit):
                length = min(self.unit, end - tick)
                if pattern is None:
                    for pitch in voicing:
                        self.note(pitch, tick, length)
                else:
                    self.note(pattern[step % len(pattern)], tick, length)
                step += 1
        elif self.style in ("waltz", "stride", "bass"):
            index = 0
            for tick in range(start, end, beat):
                length = min(beat, end - tick)
                if self.style == "bass":
                    if (tick - start) % (2 * beat) == 0:
                        self.note(bass_note if index % 2 == 0 else fifth, tick, min(2 * beat, end - tick))
                        index += 1
                    continue
                strong = (tick % self.song.bar_ticks == 0) if self.style == "waltz" \
                    else ((tick - start) % (2 * beat) == 0)
                if strong:
                    self.note(bass_note if index % 2 == 0 else fifth, tick, length)
                    index += 1
                else:
                    for pitch in voicing:
                        self.note(pitch, tick, length)
        else:
            raise SongError(f"unknown style '{self.style}'")

    def run(self, tokens):
        for token, transpose in tokens:
            self.step(token, transpose)

    def step(self, token, transpose):
        if token == "|":
            if self.time % self.song.bar_ticks:
                bar, offset = divmod(self.time, self.song.bar_ticks)
                raise SongError(f"bar line {offset} ticks into bar {bar + 1}")
        elif re.fullmatch(r"v\d+", token):
            self.velocity = int(token[1:])
        elif token.startswith("gate:"):
            self.gate = int(token[5:])
        elif token.startswith("style:"):
            self.style = token[6:]
        elif token.startswith("unit:"):
            self.unit = parse_duration(token[5:])
        elif token.startswith("center:"):
            self.center = parse_pitch(token[7:])
        elif token.startswith("bass:"):
            self.bass_center = parse_pitch(token[5:])
        elif token == "ped+":
            self.controller(self.time, 64, 127)
        elif token == "ped-":
            self.controller(self.time, 64, 0)
        elif token == "ped^":
            self.controller(self.time, 64, 0)
            self.controller(self.time, 64, 127)
        elif token.startswith("tempo:"):
            self.tempo_changes.append((self.time, float(token[6:])))
        elif token.startswith("bend:"):
            self.bend_token(token[5:])
        elif token.startswith("{"):
            match = re.fullmatch(r"\{([^}]+)\}:(\S+)", token)
            if not match:
                raise SongError(f"bad chord token '{token}'")
            duration = parse_duration(match.group(2))
            self.chord(match.group(1), duration, transpose)
            self.time += duration
        else:
            fields = token.split(":")
            if len(fields) not in (2, 3):
                raise SongError(f"unknown token '{token}'")
            duration = parse_duration(fields[1])
            if fields[0] != "r":
                velocity = int(fields[2]) if len(fields) == 3 else None
                for pitch_text in fields[0].split("+"):
                    self.note(parse_pitch(pitch_text) + transpose, self.time, duration, velocity)
            elif len(fields) == 3:
                raise SongError(f"a rest has no velocity: '{token}'")
            self.time += duration

    def bend_token(self, text):
        fields = text.split(":")
        if len(fields) == 1:
            self.bend(self.time, float(fields[0]))
            return
        start_value, end_value = (float(x) for x in fields[0].split(">"))
        duration_text, _, delay_text = fields[1].partition("@")
        duration = parse_duration(duration_text)
        start = self.time + (parse_duration(delay_text) if delay_text else 0)
        steps = max(1, duration // BEND_STEP_TICKS)
        for i in range(steps + 1):
            self.bend(start + duration * i // steps,
                      start_value + (end_value - start_value) * i / steps)


def variable_length(value):
    data = [value & 0x7F]
    value >>= 7
    while value:
        data.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(data)


def meta(type_byte, payload):
    return bytes([0xFF, type_byte]) + variable_length(len(payload)) + payload


def track_chunk(timed_messages):
    """timed_messages: (tick, bytes) in writing order; channel messages use running status."""
    body = bytearray()
    last_tick, status = 0, None
    for tick, message in timed_messages:
        body += variable_length(tick - last_tick)
        last_tick = tick
        if message[0] < 0xF0 and message[0] == status:
            body += message[1:]
        else:
            body += message
            status = message[0] if message[0] < 0xF0 else None
    return b"MTrk" + len(body).to_bytes(4, "big") + bytes(body)


def tempo_payload(bpm):
    return round(60_000_000 / bpm).to_bytes(3, "big")


def render_song(song):
    writers = []
    channels = set()
    for name, channel, tokens in song.parts:
        if not 1 <= channel <= 16 or channel in channels:
            raise SongError(f"part {name}: channel {channel} is out of range or already used")
        channels.add(channel)
        writer = PartWriter(song, channel)
        try:
            writer.run(expand_tokens(song, tokens))
        except SongError as error:
            raise SongError(f"{song.name}, part {name}: {error}") from None
        writers.append((name, writer))

    end = max(max(writer.time for _, writer in writers),
              max((tick for _, writer in writers for tick, *_ in writer.events), default=0))

    conductor = [(0, meta(0x03, song.title.encode("utf-8")))]
    if song.origin:
        conductor.append((0, meta(0x01, song.origin.encode("utf-8"))))
    numerator, denominator = song.meter
    conductor.append((0, meta(0x58, bytes([numerator, denominator.bit_length() - 1, 24, 8]))))
    conductor.append((0, meta(0x51, tempo_payload(song.tempo))))
    changes = sorted(change for _, writer in writers for change in writer.tempo_changes)
    conductor += [(tick, meta(0x51, tempo_payload(bpm))) for tick, bpm in changes]
    conductor.append((end, meta(0x2F, b"")))

    chunks = [track_chunk(conductor)]
    for name, writer in writers:
        check_note_pairs(song, name, writer.events)
        ordered = sorted(writer.events, key=lambda e: (e[0], e[1], e[2]))
        messages = [(0, meta(0x03, name.encode("utf-8")))]
        messages += [(tick, data) for tick, _, _, data in ordered]
        messages.append((end, meta(0x2F, b"")))
        chunks.append(track_chunk(messages))

    header = b"MThd" + (6).to_bytes(4, "big") + (1).to_bytes(2, "big") \
        + len(chunks).to_bytes(2, "big") + TICKS_PER_QUARTER.to_bytes(2, "big")
    return header + b"".join(chunks)


def check_note_pairs(song, part, events):
    """A note may not start again on its channel before it has ended: readers would pair the
    note-offs differently and invent extra ones."""
    ordered = sorted(events, key=lambda e: (e[0], e[1], e[2]))
    sounding = set()
    for tick, kind, _, data in ordered:
        key = data[1]
        if kind == NOTE_ON:
            if key in sounding:
                raise SongError(f"{song.name}, part {part}: note {key} restarts at tick {tick} while sounding")
            sounding.add(key)
        elif kind == NOTE_OFF:
            sounding.discard(key)


def main():
    root = Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--songs", type=Path, default=root / "resources" / "songs",
                        help="folder of the .song note data and the .mid output")
    parser.add_argument("--check", action="store_true",
                        help="compare the committed .mid files with a fresh rendering; write nothing")
    args = parser.parse_args()

    mismatches = []
    for name in SONG_NAMES:
        try:
            data = render_song(read_song(args.songs / f"{name}.song"))
        except SongError as error:
            print(f"error: {error}", file=sys.stderr)
            return 1
        target = args.songs / f"{name}.mid"
        if args.check:
            if not target.exists() or target.read_bytes() != data:
                mismatches.append(target.name)
        else:
            target.write_bytes(data)
            print(f"{target.name}: {len(data)} bytes")
    if mismatches:
        print("demo songs differ from their note data: " + ", ".join(mismatches)
              + " (run tools/make_demo_songs.py)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
