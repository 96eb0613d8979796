#!/usr/bin/env python3
"""Reads every packet a DataLink server's ring holds (READ from its earliest to its latest packet
id) and compares them with the stations' SDS archives: each archived record on the server exactly
once. Usage: datalink_ring.py HOST:PORT ARCHIVE... ; prints one line per archive and a total."""
import collections, glob, os, socket, sys

def packet(header, data=b""):
    h = header.encode()
    return b"DL" + bytes([len(h)]) + h + data

class Link:
    def __init__(self, where):
        host, port = where.rsplit(":", 1)
        self.s = socket.create_connection((host, int(port)))
        self.buf = b""
        self.send("ID bench:ring:%d:x" % os.getpid())
        self.reply()

    def send(self, header, data=b""):
        self.s.sendall(packet(header, data))

    def take(self, n):
        while len(self.buf) < n:
            got = self.s.recv(65536)
            if not got:
                raise EOFError("closed")
            self.buf += got
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def reply(self):
        pre = self.take(3)
        header = self.take(pre[2]).decode()
        words = header.split()
        size = int(words[-1]) if words[0] == "PACKET" else int(words[2]) if len(words) > 2 and words[0] in ("OK", "ERROR", "INFO") else 0
        return header, self.take(size)

def key(record):
    # channel and start time fields of the fixed header
    return record[8:13].strip() + b"." + record[15:18] + b"@" + record[20:30]

def main():
    link = Link(sys.argv[1])
    link.send("INFO STATUS")
    _, xml = link.reply()
    text = xml.decode()
    first = int(text.split('EarliestPacketID="')[1].split('"')[0])
    last = int(text.split('LatestPacketID="')[1].split('"')[0])
    on_server = collections.Counter()
    for pid in range(first, last + 1):
        link.send("READ %d" % pid)
        header, data = link.reply()
        if header.startswith("PACKET"):
            on_server[key(data)] += 1
    total_missing = total_twice = total = 0
    for archive in sys.argv[2:]:
        held = set()
        for f in glob.glob(os.path.join(archive, "**", "*.D.*"), recursive=True):
            b = open(f, "rb").read()
            for at in range(0, len(b) - 511, 512):
                held.add(key(b[at:at + 512]))
        missing = sum(1 for k in held if on_server[k] == 0)
        twice = sum(1 for k in held if on_server[k] > 1)
        print("%s: %d records archived, on the server: %d, missing %d, more than once %d"
              % (archive, len(held), len(held) - missing, missing, twice))
        total += len(held); total_missing += missing; total_twice += twice
    print("all: %d records archived, %d missing on the server, %d more than once; ring packets %d"
          % (total, total_missing, total_twice, sum(on_server.values())))
    return 1 if total_missing or total_twice else 0

sys.exit(main())
