#!/usr/bin/env python3
"""Makes the demo's two sounds (run it from anywhere; it writes beside itself):
a short click for mouse presses and a soft chord that loops in the background.

Plain wave and math, so that nothing beyond Python itself is needed."""
import math
import os
import struct
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
RATE = 22050


def write_wav(name, samples):
    with wave.open(os.path.join(HERE, name), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", max(-32767, min(32767, int(s * 32767)))) for s in samples))


def click():
    n = int(RATE * 0.12)
    # A falling blip with a quick decay.
    phase, out = 0.0, []
    for i in range(n):
        t = i / RATE
        phase += 2 * math.pi * (1400 - 6000 * t) / RATE
        out.append(0.6 * math.exp(-t * 40) * math.sin(phase))
    return out


def hum():
    # Whole cycles of every partial in exactly one second, so the loop is seamless.
    n = RATE
    freqs = (110, 165, 220, 277)
    return [0.08 * sum(math.sin(2 * math.pi * f * i / RATE) for f in freqs) for i in range(n)]


if __name__ == "__main__":
    write_wav("click.wav", click())
    write_wav("hum.wav", hum())
