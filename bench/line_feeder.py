#!/usr/bin/env python3
"""A hostile serial line for the station attacks: a pseudo-terminal (linked as LINK) that sends,
at the line's real rate, either random bytes or a captured KUVO stream with its header block
repeated every half second.

Usage: line_feeder.py random LINK SECONDS
       line_feeder.py headers LINK CAPTURE   (a capture made with kuvo sim --out --header)
"""
import os
import pty
import random
import sys
import time


def paced(fd, pieces, per_second):
    begin = time.monotonic()
    for n, piece in enumerate(pieces):
        os.write(fd, piece)
        time.sleep(max(0.0, begin + (n + 1) / per_second - time.monotonic()))


def header_flood(data):
    header_end = next(i for i in range(1, len(data)) if data[i] >= 0x80)
    header = data[:header_end]
    marks = [i for i in range(len(data)) if data[i] == 0x90]
    seconds = [data[a:b] for a, b in zip(marks, marks[1:] + [len(data)])]
    for second in seconds:
        middle = second.index(0x80, len(second) // 2)
        flooded = header + second[:middle] + header + second[middle:]
        yield from (flooded[len(flooded) * k // 10:len(flooded) * (k + 1) // 10] for k in range(10))


def main():
    mode, link = sys.argv[1], sys.argv[2]
    master, slave = pty.openpty()
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(os.ttyname(slave), link)
    print(os.ttyname(slave), flush=True)
    try:
        if mode == "random":
            rng = random.Random(1)
            pieces = (bytes(rng.getrandbits(8) for _ in range(1152)) for _ in range(int(sys.argv[3]) * 10))
        else:
            pieces = header_flood(open(sys.argv[3], "rb").read())
        paced(master, pieces, 10)
    except OSError:
        pass
    print("sent", flush=True)
    time.sleep(2)
    os.remove(link)


main()
