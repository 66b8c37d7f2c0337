#!/usr/bin/env python3
"""Generates a seeded benchmark corpus: text-like and incompressible files
mixed, in nested folders, some with non-ASCII names.

    gen_corpus.py DIR [--files N] [--folders N] [--total-mb N] [--seed S]

The same arguments always give the same tree, byte for byte. A marker file
DIR/.corpus records the arguments, so an existing identical corpus is kept.
"""
import argparse
import os
import random
import sys

WORDS = ("backup restore archive catalogue session folder file schedule "
         "minute year month day point chain member deflate table record "
         "key name size filter pattern snapshot compare pack extract "
         "alma körte szilva barack dió mogyoró gesztenye málna eper").split()
NAME_PARTS = ["report", "notes", "data", "image", "Költség", "számla", "résumé",
              "日本", "draft", "final", "übersicht", "log", "budget", "ñandú"]
EXTS = [".txt", ".csv", ".log", ".html", ".bin", ".dat", ".jpg", ".doc"]


def text_block(rng, size):
    out = []
    n = 0
    while n < size:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 14)))
        line += " %d\n" % rng.randint(0, 10**6)
        out.append(line)
        n += len(line.encode())
    return "".join(out).encode()[:size]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dir")
    ap.add_argument("--files", type=int, default=100_000)
    ap.add_argument("--folders", type=int, default=5_000)
    ap.add_argument("--total-mb", type=int, default=2_000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--incompressible", type=float, default=0.3,
                    help="share of the bytes that are random")
    a = ap.parse_args()
    marker = os.path.join(a.dir, ".corpus")
    arguments = "%d %d %d %d %.3f\n" % (a.files, a.folders, a.total_mb, a.seed, a.incompressible)
    if os.path.exists(marker) and open(marker).read() == arguments:
        print("corpus up to date:", a.dir)
        return
    if os.path.exists(a.dir) and os.listdir(a.dir):
        sys.exit("refusing to write into a non-empty folder without a matching marker: " + a.dir)
    rng = random.Random(a.seed)
    os.makedirs(a.dir, exist_ok=True)
    folders = [""]
    for i in range(a.folders - 1):
        parent = rng.choice(folders[-200:] if rng.random() < 0.7 else folders)
        if parent.count("/") >= 8:
            parent = ""
        name = "%s_%d" % (rng.choice(NAME_PARTS), i)
        path = name if not parent else parent + "/" + name
        folders.append(path)
        os.makedirs(os.path.join(a.dir, path), exist_ok=True)
    # Sizes: many small files, a few large ones, summing to about total_mb.
    weights = [rng.paretovariate(1.2) for _ in range(a.files)]
    scale = a.total_mb * 1024 * 1024 / sum(weights)
    text_pool = text_block(rng, 8 * 1024 * 1024)
    for i in range(a.files):
        size = min(int(weights[i] * scale), 256 * 1024 * 1024)
        folder = rng.choice(folders)
        name = "%s_%d%s" % (rng.choice(NAME_PARTS), i, rng.choice(EXTS))
        random_file = rng.random() < a.incompressible
        with open(os.path.join(a.dir, folder, name), "wb") as f:
            left = size
            while left > 0:
                n = min(left, 1 << 20)
                if random_file:
                    # Fresh bytes, so no tool can share them between files.
                    chunk = rng.randbytes(n)
                else:
                    start = rng.randrange(0, len(text_pool) - 1)
                    chunk = text_pool[start:start + n]
                f.write(chunk)
                left -= len(chunk)
    with open(marker, "w") as f:
        f.write(arguments)
    print("corpus written:", a.dir)


if __name__ == "__main__":
    main()
