#!/usr/bin/env python3
"""Independent reference of the sample-bank container ("WMC"/"EWMC").

Written from the format description alone, with the Python standard library only (zlib's CRC-32
is the reference CRC), so that the C++ codec is checked against something other than itself.
It prints tests/content/EwmcReferenceVectors.h:

    python3 tools/ewmc_reference.py > tests/content/EwmcReferenceVectors.h

The container seed is the build's default ZEP_CONTAINER_SEED; pass another one as the first
argument when the build uses another.
"""

import json
import math
import struct
import sys
import zlib

MASK = (1 << 64) - 1
SEED = int(sys.argv[1], 0) if len(sys.argv) > 1 else 0x6A09E667F3BCC909
T1 = struct.unpack("<Q", b"ZEPEWMC1")[0]
T2 = struct.unpack("<Q", b"ZEPSMPK1")[0]
T3 = struct.unpack("<Q", b"ZEPSEED1")[0]
G = 0x9E3779B97F4A7C15
NONCE = 0x0123456789ABCDEF


def mix(x):
    x ^= x >> 30
    x = (x * 0xBF58476D1CE4E5B9) & MASK
    x ^= x >> 27
    x = (x * 0x94D049BB133111EB) & MASK
    x ^= x >> 31
    return x


def unmix(y):
    def unshift(v, k):
        x = v
        for _ in range(64 // k + 1):
            x = v ^ (x >> k)
        return x
    y = unshift(y, 31)
    y = (y * pow(0x94D049BB133111EB, -1, 1 << 64)) & MASK
    y = unshift(y, 27)
    y = (y * pow(0xBF58476D1CE4E5B9, -1, 1 << 64)) & MASK
    return unshift(y, 30)


def seed_identifier(seed):
    value = mix(seed ^ T3) & 0xFFFFFFFF
    return value if value != 0 else 1


def key_stream(seed, nonce, position, length):
    key = mix(mix(seed ^ T1) ^ nonce)
    sample_key = mix(key ^ position ^ T2)
    out = bytearray()
    group = 0
    while len(out) < length:
        word = mix((sample_key - (group + 1) * G) & MASK)
        out += word.to_bytes(8, "little")
        group += 1
    return bytes(out[:length])


def quantise(x, bits):
    x = max(-1.0, min(1.0, float32(x)))  # the codec quantises single-precision PCM
    scaled = x * (1 << (bits - 1))
    q = int(math.floor(abs(scaled) + 0.5)) * (1 if scaled >= 0 else -1)  # halves away from zero
    return max(-(1 << (bits - 1)), min((1 << (bits - 1)) - 1, q))


def dpcm_encode(channels, bits):
    previous = [0] * len(channels)
    out = bytearray()
    for frame in range(len(channels[0])):
        for c, channel in enumerate(channels):
            q = quantise(channel[frame], bits)
            out += ((q - previous[c]) % (1 << bits)).to_bytes(bits // 8, "little")
            previous[c] = q
    return bytes(out)


def float32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def decoded(channels, bits):
    return [[float32(quantise(v, bits) / (1 << (bits - 1))) for v in channel] for channel in channels]


SAMPLES = [
    {"id": "mono-8", "bits": 8, "rate": 22050.0, "root": 60,
     "channels": [[0.0, 0.5, -0.5, 1.0, -1.0, 0.25, -0.125, 0.0625, 0.75, -0.75]],
     "loop": (True, 2, 9, 1), "segments": []},
    {"id": "stereo-16", "bits": 16, "rate": 44100.0, "root": 64,
     "channels": [[0.5, 0.25, -1.0, 1.0, 0.0], [-0.5, -0.25, 1.0, -1.0, 0.125]],
     "loop": (False, 0, 0, 0),
     "segments": [(0.0, 3.0, 1.0, 1.0, 0.0, 3.0, True), (3.0, 5.0, 1.5, 2.0, 3.0, 2.0, True)]},
    {"id": "mono-24", "bits": 24, "rate": 48000.0, "root": 48,
     "channels": [[0.1, -0.3, 0.999, -0.999, 0.0, 1.0, -1.0]],
     "loop": (False, 0, 0, 0), "segments": [(0.0, 7.0, 48000.0, 24000.0, 0.0, 7.0, False)]},
    {"id": "stereo-32", "bits": 32, "rate": 96000.0, "root": 72,
     "channels": [[0.7, -0.7, 1.0, -1.0], [0.3, -0.2, 0.000001, -0.000001]],
     "loop": (True, 0, 4, 1), "segments": []},
]

TONE = {"masterGainDb": -6.0, "polyphony": 24, "attackMs": 5.0, "decayMs": 120.0, "sustain": 0.5,
        "releaseMs": 250.0, "envelopeCurve": 1, "envelopeQuantizationLevels": 0, "lfoWaveform": 0,
        "lfoPitchQuantizationCents": 0, "lfoRateHz": 5.0, "lfoDelayMs": 0.0, "lfoPmdCents": 0.0,
        "lfoAmd": 0.0, "filterType": 1, "filterCutoffHz": 9000.0, "filterQ": 0.5, "velocityCurve": 0,
        "velocitySensitivity": 0.75, "irIndex": 0, "irWet": 0.25, "reducerEnabled": True,
        "reducerSampleRateHz": 24000.0, "reducerBitDepth": 10, "reducerMode": 0,
        "saturationDriveDb": 6.0, "saturationMix": 0.5, "saturationOutputDb": -3.0}


def build_container(enciphered):
    blocks = [dpcm_encode(s["channels"], s["bits"]) for s in SAMPLES]
    plain = b"".join(blocks)
    records = []
    offset = 0
    for s, block in zip(SAMPLES, blocks):
        enabled, start, end, crossfade = s["loop"]
        records.append({
            "id": s["id"], "sourceSampleRate": s["rate"], "storageBitDepth": s["bits"],
            "numChannels": len(s["channels"]), "frameCount": len(s["channels"][0]),
            "rootMidiNote": s["root"], "payloadOffset": offset, "payloadBytes": len(block),
            "plainCrc32": zlib.crc32(block),
            "loop": {"enabled": enabled, "startFrame": start, "endFrame": end, "crossfadeFrames": crossfade},
            "rateSegments": [dict({"storedStartFrame": a, "storedEndFrame": b},
                                  **({"mode": "multiplier"} if m else {}),
                                  rateStartHz=c, rateEndHz=d, originalStartFrame=e, originalFrameCount=f)
                             for a, b, c, d, e, f, m in s["segments"]]})
        offset += len(block)
    catalogue = json.dumps({
        "schemaVersion": 2,
        "keyResponse": {"lowKeyDbPerOctave": 1.5, "referenceMidi": 60, "highPassHz": 20.0},
        "payloadEncoding": "modular-dpcm-le-v1", "bankId": "reference.bank", "displayName": "Reference bank",
        "tone": TONE, "samples": records,
        "regions": [
            {"keyLow": 0, "keyHigh": 63, "velocityLow": 1, "velocityHigh": 127, "sampleIndex": 0,
             "releaseSampleIndex": -1, "coarseTuneSemitones": 0, "tuneCents": 0.0, "gainDb": 0.0},
            {"keyLow": 64, "keyHigh": 127, "velocityLow": 1, "velocityHigh": 127, "sampleIndex": 1,
             "releaseSampleIndex": -1, "coarseTuneSemitones": -2, "tuneCents": 12.5, "gainDb": -3.0,
             "filterCutoffMultiplier": 2.0}]}, separators=(",", ":")).encode("utf-8")
    if enciphered:
        stored = b"".join(bytes(a ^ b for a, b in zip(block, key_stream(SEED, NONCE, n + 1, len(block))))
                          for n, block in enumerate(blocks))
        magic, flags, identifier, nonce = b"EWMC", 1, seed_identifier(SEED), NONCE
    else:
        stored, magic, flags, identifier, nonce = plain, b"WMC\0", 0, 0, 0
    size = 64 + len(catalogue) + len(stored)
    header = bytearray(magic + struct.pack("<HHHHIQQQQIIII", 1, 0, 64, flags, identifier, nonce, size,
                                           len(catalogue), len(stored), 0, zlib.crc32(catalogue),
                                           zlib.crc32(stored), zlib.crc32(plain)))
    header[48:52] = struct.pack("<I", zlib.crc32(bytes(header)))
    return bytes(header), catalogue, stored


def hex_list(data, per_line=16):
    lines = []
    for i in range(0, len(data), per_line):
        lines.append("    " + ", ".join("0x%02x" % b for b in data[i:i + per_line]) + ",")
    return "\n".join(lines)


def main():
    out = []
    p = out.append
    p("// Generated by tools/ewmc_reference.py; do not edit by hand.")
    p("// clang-format off")
    p("#pragma once\n\n#include <cstdint>\n#include <vector>\n")
    p("namespace zep::test::ewmcReference\n{")
    p("inline constexpr std::uint64_t seed = 0x%016xull;" % SEED)
    p("inline constexpr std::uint64_t nonce = 0x%016xull;\n" % NONCE)
    p("struct Pair\n{\n    std::uint64_t input, output;\n};\n")
    inputs = [0, 1, 0xFFFFFFFFFFFFFFFF, SEED, 0x8000000000000000, T1]
    p("inline const std::vector<Pair> mixVectors {")
    for x in inputs:
        p("    { 0x%016xull, 0x%016xull }," % (x, mix(x)))
    p("};\n")
    zero_identifier_seed = unmix(0xABCDEF1200000000) ^ T3
    assert mix(zero_identifier_seed ^ T3) & 0xFFFFFFFF == 0
    p("/** Seeds and their identifiers; the last seed mixes to 0 in the low half and is stored as 1. */")
    p("inline const std::vector<Pair> seedIdentifierVectors {")
    for s in [SEED, 0, 42, zero_identifier_seed]:
        p("    { 0x%016xull, 0x%016xull }," % (s, seed_identifier(s)))
    p("};\n")
    colliding_seed = unmix(mix(SEED ^ T3) ^ (1 << 40)) ^ T3
    assert colliding_seed != SEED and seed_identifier(colliding_seed) == seed_identifier(SEED)
    p("/** Another seed with the reference seed's identifier. */")
    p("inline constexpr std::uint64_t collidingSeed = 0x%016xull;\n" % colliding_seed)
    p("/** The first 20 key-stream bytes of samples 1 and 2 under the reference seed and nonce. */")
    for n in (1, 2):
        p("inline const std::vector<std::uint8_t> keyStreamSample%d {\n%s\n};\n" % (n, hex_list(key_stream(SEED, NONCE, n, 20))))
    p("struct Sample\n{\n    int bits;\n    std::vector<std::vector<float>> input, decoded;\n    std::vector<std::uint8_t> block;\n};\n")
    p("inline const std::vector<Sample> samples {")
    for s in SAMPLES:
        p("    { %d," % s["bits"])
        p("      { %s }," % ", ".join("{ " + ", ".join("%sf" % repr(v) for v in ch) + " }" for ch in s["channels"]))
        p("      { %s }," % ", ".join("{ " + ", ".join("(float) %s" % v.hex() for v in ch) + " }"
                                       for ch in decoded(s["channels"], s["bits"])))
        p("      { %s } }," % ", ".join("0x%02x" % b for b in dpcm_encode(s["channels"], s["bits"])))
    p("};\n")
    p("/** A container of the four samples is header + catalogue + payload; the catalogue is the")
    p("    same in both forms, and the enciphered form uses the reference seed and nonce. */")
    for name, enciphered in (("plain", False), ("enciphered", True)):
        header, catalogue, stored = build_container(enciphered)
        p("inline const std::vector<std::uint8_t> %sHeader {\n%s\n};\n" % (name, hex_list(header)))
        p("inline const std::vector<std::uint8_t> %sPayload {\n%s\n};\n" % (name, hex_list(stored)))
    p("inline constexpr const char* catalogue = R\"json(%s)json\";\n" % catalogue.decode("utf-8"))
    p("} // namespace zep::test::ewmcReference")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
