#!/usr/bin/env python3
"""Signals at random points of long runs: a large generated input secured with
the full policy and encryption, sent SIGTERM (once, or twice) after a random
delay, again and again. After every run nothing may be left beside the output
but the output itself (only after a success) and the receipt: no working file,
no temporary, no plaintext; and every outcome must be one a signal can give.
Not part of `make test` (minutes of CPU); its
figures go into the notes of the change that touches signal handling.

Usage: tests/signal_sweep.py [engine] [--runs N] [--mb SIZE]
"""
import argparse
import json
import pathlib
import random
import signal
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "bench"))
import inputs  # noqa: E402

POLICY = json.loads((ROOT / "examples" / "policy.json").read_text())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("engine", nargs="?", default=str(ROOT / "build/release/engine/cmd/brisven-engine/brisven-engine"))
    ap.add_argument("--runs", type=int, default=40)
    ap.add_argument("--mb", type=int, default=70)
    args = ap.parse_args()
    rng = random.Random(11)
    with tempfile.TemporaryDirectory() as tmp:
        work = pathlib.Path(tmp)
        source = work / "in.pdf"
        inputs.images_doc(source, count=max(1, args.mb))
        (work / "policy.json").write_text(json.dumps(POLICY))
        start = time.perf_counter()
        subprocess.run([args.engine, "secure", "--in", str(source), "--out", str(work / "full.pdf"),
                        "--policy", str(work / "policy.json"), "--receipt", str(work / "full.json"),
                        "--engine-opt", "timeout_ms=0"], check=True, stdout=subprocess.DEVNULL)
        full = time.perf_counter() - start
        outcomes = {}
        left = unexpected = 0
        for i in range(args.runs):
            out_dir = work / f"run{i}"
            out_dir.mkdir()
            proc = subprocess.Popen([args.engine, "secure", "--in", str(source), "--out",
                                     str(out_dir / "out.pdf"), "--policy", str(work / "policy.json"),
                                     "--receipt", str(out_dir / "receipt.json"),
                                     "--engine-opt", "timeout_ms=0"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0.02, full))
            twice = i % 4 == 3
            proc.send_signal(signal.SIGTERM)
            if twice:
                proc.send_signal(signal.SIGINT)
            status = proc.wait()
            receipt = out_dir / "receipt.json"
            try:
                code = (json.loads(receipt.read_text()).get("error") or {}).get("code", "ok") \
                    if receipt.exists() else "none"
            except ValueError:
                code = "torn"
            outcomes[(status, code)] = outcomes.get((status, code), 0) + 1
            # A success, the first signal's E099, or a second signal's exit
            # (without a receipt, or after the first one's was saved); anything
            # else, a torn receipt included, is a fault.
            allowed = {(0, "ok"), (4, "E099")} | {(128 + sig, code) for sig in
                                                   (signal.SIGTERM, signal.SIGINT)
                                                   for code in ("none", "E099")}
            if (status, code) not in allowed:
                unexpected += 1
                print(f"run {i}: unexpected outcome {(status, code)}", file=sys.stderr)
            extra = [p.name for p in out_dir.iterdir()
                     if p.name not in ("receipt.json",) and not (p.name == "out.pdf" and code == "ok")]
            if extra:
                left += 1
                print(f"run {i}: left behind {extra}", file=sys.stderr)
        print(f"{args.runs} runs on {source.stat().st_size >> 20} MB (a whole run {full:.2f} s): "
              f"outcomes (status, receipt code) {sorted(outcomes.items())}; runs that left files: {left};"
              f" unexpected outcomes: {unexpected}")
        return 1 if left or unexpected else 0


if __name__ == "__main__":
    sys.exit(main())
