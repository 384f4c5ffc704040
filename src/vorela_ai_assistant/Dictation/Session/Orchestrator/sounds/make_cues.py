#!/usr/bin/env python3
"""Writes the three dictation cues as 16-bit mono WAV files beside this script.

Each cue is a short run of sine tones with soft edges (no click at either end). Run it again
after changing a cue; the files are committed so the build needs no generator.
"""

import math
import os
import struct
import wave

RATE = 44100
EDGE = 0.006  # seconds of fade at each end of a tone


def tone(frequency, seconds, level):
    count = int(RATE * seconds)
    edge = int(RATE * EDGE)
    samples = []
    for i in range(count):
        envelope = min(1.0, i / edge, (count - 1 - i) / edge)
        samples.append(level * envelope * math.sin(2 * math.pi * frequency * i / RATE))
    return samples


def silence(seconds):
    return [0.0] * int(RATE * seconds)


CUES = {
    # Rising: recording begins.
    "start_dictation.wav": tone(660, 0.07, 0.45) + silence(0.015) + tone(990, 0.09, 0.45),
    # Falling: recording ends.
    "end_dictation.wav": tone(990, 0.07, 0.45) + silence(0.015) + tone(660, 0.09, 0.45),
    # Two low notes: something went wrong.
    "notification.wav": tone(440, 0.11, 0.5) + silence(0.03) + tone(330, 0.16, 0.5),
}


def main():
    folder = os.path.dirname(os.path.abspath(__file__))
    for name, samples in CUES.items():
        with wave.open(os.path.join(folder, name), "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(RATE)
            out.writeframes(b"".join(struct.pack("<h", int(round(s * 32767))) for s in samples))


if __name__ == "__main__":
    main()
