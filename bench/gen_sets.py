#!/usr/bin/env python3
"""Generates the benchmark file sets, reproducibly from a seed.

  app    ~1,500 files, ~150 MB, nested folders of at most ~100 files, 1 KB .. 20 MB,
         a mix of text-like, binary-like and incompressible data
  small  10,000 files of 1..8 KB in 100 folders
  big    one 400 MB moderately compressible file
  huge   one 1,000,000,000-byte moderately compressible file (the format allows files up to 1 GiB)
  files-N   N files of 1..16 KB (scaling in files)
  mb-N      N MB in 8 MB files (scaling in bytes)

A set is written once to <out>/<name> with a stamp file; running again with the same seed reuses it.
"""
import argparse, os, random, shutil, sys

WORDS = None

def word_pool(rng):
    global WORDS
    if WORDS is None:
        letters = 'etaoinshrdlcumwfgypbvkjxqz'
        WORDS = [''.join(rng.choice(letters[:rng.randint(6, 26)]) for _ in range(rng.randint(2, 11)))
                 for _ in range(4000)]
    return WORDS

def text_like(rng, size):
    words = word_pool(rng)
    out, n = [], 0
    while n < size:
        line = ' '.join(rng.choices(words, k=rng.randint(4, 14))) + '\r\n'
        out.append(line); n += len(line)
    return ''.join(out).encode()[:size]

def binary_like(rng, size):
    # structured records: small integers, repeated tags and a little noise, like object code
    chunk = bytearray()
    tags = [rng.randbytes(8) for _ in range(64)]
    while len(chunk) < size:
        chunk += rng.choice(tags)
        chunk += rng.randint(0, 4096).to_bytes(4, 'little')
        if rng.random() < 0.2:
            chunk += rng.randbytes(rng.randint(1, 24))
        else:
            chunk += bytes(rng.randint(0, 16))
    return bytes(chunk[:size])

def incompressible(rng, size):
    return rng.randbytes(size)

def moderately_compressible(rng, size):
    # 1 MiB pieces of text, structure and noise in turn; compresses to roughly a half
    out = bytearray()
    piece = 1 << 20
    makers = [text_like, binary_like, incompressible, binary_like]
    i = 0
    while len(out) < size:
        out += makers[i % len(makers)](rng, min(piece, size - len(out)))
        i += 1
    return bytes(out)

def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)

def gen_app(rng, root):
    total, count, folder, in_folder = 0, 0, 0, 0
    target_bytes, target_files = 150 << 20, 1500
    big_budget = 8  # a few large files of several MB up to 20 MB
    while count < target_files:
        if in_folder >= rng.randint(20, 100):
            folder += 1; in_folder = 0
        depth = 1 + folder % 3
        parts = [f'dir{folder:03d}'] + [f'sub{(folder * 7 + d) % 5}' for d in range(1, depth)]
        remaining = target_bytes - total
        if big_budget and rng.random() < 0.006:
            size = rng.randint(4 << 20, 20 << 20); big_budget -= 1
        else:
            size = int(1024 * (2 ** rng.uniform(0, 8)))          # 1 KB .. 256 KB
        size = max(1024, min(size, 20 << 20, remaining - (target_files - count - 1) * 1024 if remaining > 0 else 1024))
        kind = rng.random()
        maker = text_like if kind < 0.4 else binary_like if kind < 0.8 else incompressible
        name = f'file{count:05d}' + ('.txt' if maker is text_like else '.bin' if maker is binary_like else '.dat')
        write(os.path.join(root, *parts, name), maker(rng, size))
        total += size; count += 1; in_folder += 1
    # top up to ~150 MB with one binary-like file in the last folder
    if total < target_bytes - (1 << 20):
        write(os.path.join(root, f'dir{folder:03d}', 'tail.bin'), binary_like(rng, target_bytes - total))

def gen_files(rng, root, count, folders, lo, hi):
    for i in range(count):
        folder = i % folders
        maker = text_like if i % 2 else binary_like
        write(os.path.join(root, f'dir{folder:03d}', f'f{i:05d}.dat'), maker(rng, rng.randint(lo, hi)))

def gen_big(rng, root, megabytes, file_mb):
    left, i = megabytes << 20, 0
    while left > 0:
        size = min(left, file_mb << 20)
        write(os.path.join(root, f'part{i:03d}.bin'), moderately_compressible(rng, size))
        left -= size; i += 1

def generate(name, out, seed):
    root = os.path.join(out, name)
    stamp = os.path.join(root, '.complete')
    if os.path.exists(stamp) and open(stamp).read() == str(seed):
        return root
    shutil.rmtree(root, ignore_errors=True)
    rng = random.Random(f'{seed}:{name}')
    if name == 'app':
        gen_app(rng, root)
    elif name == 'small':
        gen_files(rng, root, 10000, 100, 1024, 8192)
    elif name == 'big':
        os.makedirs(root, exist_ok=True)
        write(os.path.join(root, 'big.bin'), moderately_compressible(rng, 400 << 20))
    elif name == 'huge':
        os.makedirs(root, exist_ok=True)
        # Written a piece at a time: the generator never holds the whole file either.
        with open(os.path.join(root, 'huge.bin'), 'wb') as f:
            left = 1000000000
            while left > 0:
                piece = moderately_compressible(rng, min(left, 16 << 20))
                f.write(piece)
                left -= len(piece)
    elif name.startswith('files-'):
        n = int(name.split('-')[1]); gen_files(rng, root, n, max(1, n // 100), 1024, 16384)
    elif name.startswith('mb-'):
        gen_big(rng, root, int(name.split('-')[1]), 8)
    else:
        sys.exit(f'unknown set {name}')
    with open(stamp, 'w') as f:
        f.write(str(seed))
    return root

if __name__ == '__main__':
    ap = argparse.ArgumentParser()
    ap.add_argument('sets', nargs='+')
    ap.add_argument('--out', default=os.path.join(os.path.dirname(os.path.abspath(__file__)), 'out', 'sets'))
    ap.add_argument('--seed', type=int, default=38)
    a = ap.parse_args()
    for s in a.sets:
        print(generate(s, a.out, a.seed))
