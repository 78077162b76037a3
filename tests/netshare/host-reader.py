#!/usr/bin/env python3
"""host-reader.py SHARE... STOPFILE OUT: a reader on the host, beside the servers,
while the machines run: every 2 ms it reads each board's WIRPEL.DAT in the shared
directories (the server's own view) and keeps every new content it sees, and it
notes each time the list or a bulletin, once there, is missing, and the inode
numbers each of them had. Only reads, so the
servers see nothing of it. Writes OUT (JSON) when STOPFILE appears."""
import json
import os
import sys
import time

*shares, stop, out = sys.argv[1:]
versions = {}  # board -> list of contents seen, in order
numbers = {}  # board -> name -> inode numbers seen, in order
gaps = []
seen, gone = set(), {}


def watched():
    for share in shares:
        boards = os.path.join(share, "boards")
        for board in sorted(os.listdir(boards)) if os.path.isdir(boards) else []:
            base = os.path.join(boards, board)
            bulletins = base if board == "samedir" else os.path.join(base, "bulletins")
            yield board, [os.path.join(base, "WIRPEL.DAT"), os.path.join(bulletins, "WIRPEL.ANS"),
                          os.path.join(bulletins, "WIRPEL.ASC")]


polls = 0
deadline = time.time() + 3600
while not os.path.exists(stop) and time.time() < deadline:
    now = time.time()
    for board, paths in watched():
        for path in paths:
            try:
                if path.endswith(".DAT"):
                    with open(path, "rb") as f:
                        data = f.read()
                        number = os.fstat(f.fileno()).st_ino
                    kept = versions.setdefault(board, [])
                    if not kept or kept[-1] != data:
                        kept.append(data)
                else:
                    number = os.lstat(path).st_ino
                # The server's inode numbers under each name: a number that comes
                # back for a later file is one a client may still have cached.
                files = numbers.setdefault(board, {}).setdefault(os.path.basename(path), [])
                if not files or files[-1] != number:
                    files.append(number)
                seen.add(path)
                if path in gone:
                    gaps.append({"file": path, "missing_ms": round((now - gone.pop(path)) * 1000, 1)})
            except FileNotFoundError:
                if path in seen and path not in gone:
                    gone[path] = now
    polls += 1
    time.sleep(0.002)
for path, since in gone.items():
    gaps.append({"file": path, "missing_ms": None})
with open(out, "w") as f:
    json.dump({"polls": polls, "gaps": gaps, "numbers": numbers,
               "versions": {b: [v.decode("latin-1") for v in vs] for b, vs in versions.items()}}, f)
