#!/usr/bin/python3
"""Held-out recognition figures on seeds nobody has seen: draws the seeds when it starts (and prints
them), makes the pages with markgen (survey filling, as respondents fill them) and reads their crops
with every given model through omr-crops.

    heldout.py --build build --out DIR --model A.onnx [--model B.onnx] [--samples 3] [--forms 40]
               [--family NAME]... [--threads 8] [--ml-threads 4] [--levels 215,225,235,245,255]

Every run (clean 300 dpi, degraded, and each family) gets `--samples` samples of `--forms` forms,
each from its own random first seed in 20,000,000-1,999,999,999, far above every training and
bench seed in use (markgen/README.md). The seeds are printed before anything is made, so a run can
be repeated with `--seeds-from FILE` (the printed JSON).
"""

import argparse
import json
import os
import random
import subprocess
import sys

FAMILIES = ["outline", "faded", "photocopy", "fit-to-page", "smudge", "low-dpi", "colour", "pencil", "felt-tip",
            "erased", "grazing", "mixed", "stain", "side-streak", "grey-copy"]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--out", required=True)
    parser.add_argument("--model", action="append", required=True)
    parser.add_argument("--samples", type=int, default=3)
    parser.add_argument("--forms", type=int, default=40)
    parser.add_argument("--family", action="append", help="runs to make: clean, degraded or a family (default all)")
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--ml-threads", type=int, default=4)
    parser.add_argument("--levels", default="")
    parser.add_argument("--seeds-from", help="a JSON file of seeds printed by an earlier run")
    parser.add_argument("--make-only", action="store_true", help="make the pages, read nothing")
    args = parser.parse_args()

    runs = args.family or ["clean", "degraded"] + FAMILIES
    if args.seeds_from:
        with open(args.seeds_from, encoding="utf-8") as f:
            seeds = json.load(f)
    else:
        draw = random.SystemRandom()
        seeds = {run: [draw.randrange(20_000_000, 2_000_000_000) for _ in range(args.samples)] for run in runs}
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "seeds.json"), "w", encoding="utf-8") as f:
        json.dump(seeds, f)
    print("seeds (first form of each sample):", json.dumps(seeds), flush=True)

    markgen = os.path.join(args.build, "tools", "markgen", "markgen")
    folders = []
    for run in runs:
        for seed in seeds[run]:
            folder = os.path.join(args.out, f"{run}-{seed}")
            command = [markgen, "--out", folder, "--seed", str(seed), "--forms", str(args.forms), "--threads",
                       str(args.threads), "--survey"]
            if run == "clean":
                command.append("--clean")
            elif run != "degraded":
                command += ["--family", run]
            # markgen exits with 1 when a page fails preparation; those pages are counted from its output.
            result = subprocess.run(command, capture_output=True, text=True)
            print(f"{run} {seed}: {result.stdout.strip()}", flush=True)
            for line in result.stderr.splitlines():
                print(f"  {line}", flush=True)
            folders.append(folder)
    if args.make_only:
        return 0
    command = [os.path.join(args.build, "tools", "omr-bench", "omr-crops"), "--ml-threads", str(args.ml_threads)]
    for model in args.model:
        command += ["--model", model]
    if args.levels:
        command += ["--levels", args.levels]
    sys.stdout.flush()
    return subprocess.run(command + folders).returncode


if __name__ == "__main__":
    sys.exit(main())
