#!/usr/bin/env python3
"""Damaged copies of a built data folder, each run through the player.

Every case is made from its seed alone (the same seed gives the same bytes), so a failing case is
rebuilt with --only SEED. One file of the folder (mainData or an .assets file) is damaged in one of
four ways: cut short, bits flipped, bytes inserted, or a small count replaced by 0x7fffffff.

A run ends in one of these outcomes:
  clean      exit status 0, no sanitizer report
  error      a clear error: another exit status, and a line of the output names the damaged file
             (say "Unknown error occurred while loading 'mainData'."), no sanitizer report
  unclear    another exit status, but no line names the damaged file (a managed exception that the
             damage caused, say): the player failed without saying why
  sanitizer  a sanitizer report (address, leak, undefined behaviour)
  signal     ended by a signal
  hang       still running when the time limit ran out

The exit status is 0 when every run ended clean or with a clear error; the folders of the other
cases are kept, with the run's output in log.txt.

  fuzz_data_folder.py --player build/asan/bin/vexel-player --data build/asan/bin/Data \
      --work /tmp/fuzz --count 500 --jobs 4
"""
import argparse
import collections
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

TARGETS = ("mainData", "sharedassets0.assets", "gamedata.assets")
KINDS = ("truncate", "bitflip", "insert", "count")
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                   "ERROR: UndefinedBehaviorSanitizer", "ThreadSanitizer:")


def damage(data, seed):
    """The damaged bytes and a short description, from the seed alone."""
    rng = random.Random(seed)
    kind = KINDS[seed % len(KINDS)]
    data = bytearray(data)
    if kind == "truncate":
        at = rng.randrange(0, len(data))
        return bytes(data[:at]), "truncate@%d" % at
    if kind == "bitflip":
        flips = []
        for _ in range(rng.randint(1, 8)):
            at = rng.randrange(0, len(data))
            bit = rng.randrange(8)
            data[at] ^= 1 << bit
            flips.append("%d.%d" % (at, bit))
        return bytes(data), "bitflip@" + ",".join(flips)
    if kind == "insert":
        at = rng.randrange(0, len(data) + 1)
        length = rng.randint(1, 64)
        extra = bytes(rng.randrange(256) for _ in range(length))
        return bytes(data[:at]) + extra + bytes(data[at:]), "insert@%d+%d" % (at, length)
    # A count: an aligned 32-bit value that looks like one (1..4096, either byte order).
    candidates = []
    for at in range(0, len(data) - 3, 4):
        little = struct.unpack_from("<I", data, at)[0]
        big = struct.unpack_from(">I", data, at)[0]
        if 1 <= little <= 4096:
            candidates.append((at, "<"))
        elif 1 <= big <= 4096:
            candidates.append((at, ">"))
    if not candidates:
        at = rng.randrange(0, max(1, len(data) - 3)) & ~3
        order = "<"
    else:
        at, order = candidates[rng.randrange(len(candidates))]
    struct.pack_into(order + "I", data, at, 0x7FFFFFFF)
    return bytes(data), "count@%d%s" % (at, "le" if order == "<" else "be")


def available_targets(data_dir):
    return [name for name in TARGETS if os.path.isfile(os.path.join(data_dir, name))]


def make_case(data_dir, case_dir, seed, targets):
    """A copy of the folder (hard links) whose one damaged file is written anew."""
    if os.path.exists(case_dir):
        shutil.rmtree(case_dir)
    shutil.copytree(data_dir, case_dir, copy_function=os.link)
    name = targets[(seed // len(KINDS)) % len(targets)]
    path = os.path.join(case_dir, name)
    with open(path, "rb") as source:
        original = source.read()
    damaged, how = damage(original, seed)
    os.unlink(path)
    with open(path, "wb") as target:
        target.write(damaged)
    return name, how


def names_file(text, name):
    """True when a line of the output names the file: its name not inside a longer one (mainData
    in a path counts; gamedata.assets in gamedata.assets.resource does not)."""
    pattern = re.compile(r"(?<![\w.])" + re.escape(name) + r"(?!\w|\.\w)")
    return any(pattern.search(line) for line in text.splitlines())


def classify(returncode, timed_out, text, damaged_name):
    if timed_out:
        return "hang"
    if any(mark in text for mark in SANITIZER_MARKS):
        return "sanitizer"
    if returncode < 0:
        return "signal"
    if returncode == 0:
        return "clean"
    return "error" if names_file(text, damaged_name) else "unclear"


def summary_line(text):
    match = re.search(r"SUMMARY: \w+Sanitizer: .*", text)
    if match:
        return match.group(0)
    match = re.search(r".*runtime error:.*", text)
    return match.group(0) if match else ""


def run_case(args, targets, seed):
    case_dir = os.path.join(args.work, "case%04d" % seed)
    name, how = make_case(args.data, os.path.join(case_dir, "Data"), seed, targets)
    persistent = os.path.join(case_dir, "persistent")
    os.makedirs(persistent, exist_ok=True)
    command = [args.player, "-batchmode", "-frames", str(args.frames), "-data",
               os.path.join(case_dir, "Data"), "-persistent", persistent]
    environment = dict(os.environ)
    environment.setdefault("ASAN_OPTIONS", "allocator_may_return_null=1")
    environment.setdefault("UBSAN_OPTIONS", "print_stacktrace=1")
    if args.lsan_suppressions:
        environment.setdefault("LSAN_OPTIONS", "suppressions=%s:print_suppressions=0" %
                               os.path.abspath(args.lsan_suppressions))
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               env=environment, start_new_session=True)
    timed_out = False
    try:
        output, _ = process.communicate(timeout=args.timeout)
    except subprocess.TimeoutExpired:
        timed_out = True
        os.killpg(process.pid, signal.SIGKILL)
        output, _ = process.communicate()
    text = output.decode("utf-8", "replace")
    outcome = classify(process.returncode, timed_out, text, name)
    if outcome in ("clean", "error") and not args.keep:
        shutil.rmtree(case_dir, ignore_errors=True)
    else:
        with open(os.path.join(case_dir, "log.txt"), "w") as log:
            log.write(text)
    return seed, name, how, outcome, process.returncode, summary_line(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--player", required=True)
    parser.add_argument("--data", required=True, help="the built data folder")
    parser.add_argument("--work", required=True, help="where the damaged copies go")
    parser.add_argument("--count", type=int, default=500)
    parser.add_argument("--first", type=int, default=0, help="the first seed")
    parser.add_argument("--only", type=int, action="append", help="run just this seed")
    parser.add_argument("--frames", type=int, default=30)
    parser.add_argument("--timeout", type=float, default=120.0, help="seconds per run")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--keep", action="store_true", help="keep every case folder")
    parser.add_argument("--lsan-suppressions",
                        default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                             "Sanitizers", "lsan.supp"))
    args = parser.parse_args()

    targets = available_targets(args.data)
    if not targets:
        print("No mainData or .assets file in %s" % args.data, file=sys.stderr)
        return 2
    os.makedirs(args.work, exist_ok=True)
    seeds = args.only if args.only else list(range(args.first, args.first + args.count))
    counts = collections.Counter()
    with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for seed, name, how, outcome, code, line in pool.map(
                lambda s: run_case(args, targets, s), seeds):
            counts[outcome] += 1
            if outcome not in ("clean", "error"):
                print("seed %d %s %s: %s (status %s) %s" % (seed, name, how, outcome, code, line),
                      flush=True)
    print("runs %d: %s" % (len(seeds), ", ".join(
        "%s %d" % (outcome, counts[outcome])
        for outcome in ("clean", "error", "unclear", "sanitizer", "signal", "hang"))))
    return 0 if counts["clean"] + counts["error"] == len(seeds) else 1


if __name__ == "__main__":
    sys.exit(main())
