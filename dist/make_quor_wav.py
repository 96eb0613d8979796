#!/usr/bin/env python3
"""Writes quor.wav, the copier's short two-tone chime (mono, 16 bit, 22050 Hz, 0.4 s)."""
import math
import struct
import wave

RATE = 22050


def tone(freq, seconds, volume=0.45):
    count = int(RATE * seconds)
    fade = int(RATE * 0.02)
    samples = []
    for i in range(count):
        envelope = min(1.0, i / fade, (count - i) / fade)
        samples.append(volume * envelope * math.sin(2 * math.pi * freq * i / RATE))
    return samples


samples = tone(880.0, 0.18) + tone(1318.5, 0.22)
with wave.open("quor.wav", "wb") as out:
    out.setnchannels(1)
    out.setsampwidth(2)
    out.setframerate(RATE)
    out.writeframes(b"".join(struct.pack("<h", int(s * 32767)) for s in samples))
