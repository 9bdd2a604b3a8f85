#!/usr/bin/env python3
"""Shrinks a fuzz target's kept corpus to a few dozen files after a long run.

Usage: fuzz/shrink_corpus.py <target> [most-files]   (default 40)

libFuzzer's own -merge=1 keeps every input that adds any coverage edge,
which after a run of minutes is hundreds of files. This keeps the corpus's
hand-written seeds (names without a hex digest), then adds, one at a time,
the found input that covers the most edges not yet covered, until the limit
or until no input adds more than two edges. Candidates are what a run left
in build-fuzz/found/<target> and the corpus itself, first merged by
libFuzzer. The corpus in fuzz/corpus/<target> is replaced, and the edges
the shrunk corpus leaves out are reported.
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DIGEST = re.compile(r"^[0-9a-f]{40}$")


def merge(binary, into, corpora, control):
    """Runs libFuzzer's merge; returns {file: edges it adds} for the files
    of corpora, counted beyond what `into` holds and the files before it."""
    if os.path.exists(control):
        os.remove(control)
    # An input that crashes is left out of the merge; its copy, and the
    # files the targets write, go to the scratch directory.
    work = os.path.dirname(control)
    subprocess.run([binary, "-merge=1", "-use_counters=0", "-merge_control_file=" + control, into, *corpora],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False, cwd=work,
                   env=dict(os.environ, MERVANA_FUZZ_SCRATCH=work))
    with open(control) as f:
        lines = f.read().splitlines()
    count = int(lines[0])
    files = lines[2:2 + count]
    edges = {}
    for line in lines[2 + count:]:
        if line.startswith("COV "):
            parts = line.split()
            edges[files[int(parts[1])]] = len(parts) - 2
    return edges


def gains(binary, kept, candidates, work):
    """The edges each candidate adds to the kept files. The merge copies
    what it finds new into its first directory, so that is a copy."""
    probe = os.path.join(work, "probe")
    shutil.rmtree(probe, ignore_errors=True)
    shutil.copytree(kept, probe)
    try:
        found = merge(binary, probe, [candidates], os.path.join(work, "control"))
    finally:
        shutil.rmtree(probe)
    return {f: n for f, n in found.items() if f.startswith(candidates + os.sep)}


def main():
    target = sys.argv[1]
    limit = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    binary = os.path.join(ROOT, "build-fuzz", "fuzz", "fuzz_" + target)
    corpus = os.path.join(ROOT, "fuzz", "corpus", target)
    found = os.path.join(ROOT, "build-fuzz", "found", target)
    work = tempfile.mkdtemp(prefix="mervana-shrink-")
    try:
        candidates = os.path.join(work, "candidates")
        kept = os.path.join(work, "kept")
        os.makedirs(candidates)
        os.makedirs(kept)
        merge(binary, candidates, [corpus] + ([found] if os.path.isdir(found) else []), os.path.join(work, "c0"))
        # The merge names files by the SHA-1 of their bytes: a seed's copy
        # among the candidates is no candidate.
        for name in os.listdir(corpus):
            if not DIGEST.match(name):
                shutil.copy(os.path.join(corpus, name), kept)
                with open(os.path.join(corpus, name), "rb") as f:
                    copy = os.path.join(candidates, hashlib.sha1(f.read()).hexdigest())
                if os.path.exists(copy):
                    os.remove(copy)
        while len(os.listdir(kept)) < limit:
            added = gains(binary, kept, candidates, work)
            best = max(((n, f) for f, n in added.items()), default=(0, None))
            if best[0] <= 2:
                break
            shutil.move(best[1], kept)
        missing = sum(gains(binary, kept, candidates, work).values())
        for name in os.listdir(corpus):
            os.remove(os.path.join(corpus, name))
        for name in os.listdir(kept):
            shutil.copy(os.path.join(kept, name), corpus)
        print(f"{target}: {len(os.listdir(corpus))} files kept; {missing} edges of the candidates left out")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
