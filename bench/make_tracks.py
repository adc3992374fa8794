#!/usr/bin/env python3
"""Makes FOLDER with 700 MB of random data in 150 files ("track NNN.mp3"),
the same every time (seeded), unless FOLDER already holds them."""
import os
import random
import sys

base = sys.argv[1]
if os.path.isdir(base) and len(os.listdir(base)) == 150:
    sys.exit(0)
os.makedirs(base, exist_ok=True)
rng = random.Random(7)
sizes = [rng.randint(3_500_000, 5_833_333) for _ in range(150)]
scale = 700_000_000 / sum(sizes)
for i, s in enumerate(sizes):
    with open(os.path.join(base, f"track {i:03d}.mp3"), "wb") as f:
        f.write(rng.randbytes(int(s * scale)))
