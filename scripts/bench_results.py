#!/usr/bin/env python3
"""Runs the benchmark program in its configurations and the ffmpeg peers, and
writes the results as a Markdown table (see scripts/bench.sh)."""
import argparse
import json
import math
import os
import platform
import statistics
import subprocess
import tempfile
import time


def run_bench(binary, args, repetitions, env=None, rows="effect"):
    """Median real time in ms per benchmark row (effect id, or effect/setting
    for the heavy rows), from the benchmark program."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        cmd = [binary, f"--benchmark_filter=^{rows}/", f"--benchmark_repetitions={repetitions}",
               "--benchmark_report_aggregates_only=true", "--benchmark_min_time=0.1",
               # Renders before the timed ones: the first in a process finds its
               # working memory fresh from the kernel, to be cleared page by page.
               "--benchmark_min_warmup_time=0.1",
               f"--benchmark_out={out.name}", "--benchmark_out_format=json", *args]
        # The program's context lines on stderr are shown only when it fails:
        # a full run starts it a few hundred times.
        run = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                             env={**os.environ, **(env or {})})
        if run.returncode != 0:
            raise SystemExit(f"{' '.join(cmd)} failed:\n{run.stderr}")
        data = json.load(open(out.name))
    # With one repetition there are no aggregates: the run itself is the median.
    kind = "aggregate" if repetitions > 1 else "iteration"
    medians = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == kind and (kind == "iteration" or b.get("aggregate_name") == "median"):
            name = b["run_name"].split("/", 1)[1]
            medians[name.removesuffix("/real_time")] = b["real_time"]
    return medians


def listed(binary, rows):
    """The names of the benchmark program's rows that start with rows/."""
    listing = subprocess.run([binary, "--benchmark_list_tests=true", f"--benchmark_filter=^{rows}/"], check=True,
                             capture_output=True, text=True).stdout
    return [line for line in listing.splitlines() if line.startswith(f"{rows}/")]


def effect_ids(binary):
    """The effects the benchmark program measures, in its order."""
    return [name.split("/")[1] for name in listed(binary, "effect")]


def ffmpeg_seconds(filters, frames, env):
    cmd = ["ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
           f"testsrc2=size=1920x1080:rate=30,trim=end_frame={frames}"]
    if filters:
        cmd += ["-vf", filters]
    cmd += ["-f", "null", "-"]
    start = time.perf_counter()
    subprocess.run(cmd, check=True, env={**os.environ, **env})
    return time.perf_counter() - start


def peers(frei0r_path, frames=120, rounds=5):
    """Per-frame ms of ffmpeg filters at 1920x1080, less the same pipeline without them."""
    env = {"FREI0R_PATH": f"{os.path.abspath(frei0r_path)}:/usr/lib/frei0r-1"}
    runs = {
        "rgba": "format=rgba",
        "brimbox_halation": "format=rgba,frei0r=filter_name=brimbox_halation",
        "glow": "format=rgba,frei0r=filter_name=glow",
        "none": None,
        "gblur": "gblur=sigma=15",
    }
    times = {name: [] for name in runs}
    for _ in range(rounds):  # interleaved, so that load on the machine hits all alike
        for name, filters in runs.items():
            times[name].append(ffmpeg_seconds(filters, frames, env))
    t = {name: statistics.median(v) for name, v in times.items()}
    per_frame = lambda name, ref: max(0.0, (t[name] - t[ref]) / frames * 1000.0)
    return {
        "frei0r brimbox_halation": per_frame("brimbox_halation", "rgba"),
        "frei0r glow": per_frame("glow", "rgba"),
        "gblur sigma 15": per_frame("gblur", "none"),
    }


def fmt(ms):
    return f"{ms:.1f}" if ms < 100 else f"{ms:.0f}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bench", required=True)
    ap.add_argument("--base-bench")
    ap.add_argument("--base-revision", default="")
    ap.add_argument("--frei0r-path", required=True)
    ap.add_argument("--repetitions", type=int, default=5)
    ap.add_argument("--huge-repetitions", type=int, default=3,
                    help="repetitions at 8192x8192 (0 leaves that column out)")
    ap.add_argument("--out", required=True)
    a = ap.parse_args()

    # One effect's columns are measured together, then the next effect's, and
    # in turns: a round takes one render time of each column, and each column
    # is the median of its rounds. On a shared machine the load moves over
    # seconds and minutes; the ratios between columns (2 threads against 1,
    # 4K against 1080p, against the earlier build, the heaviest settings
    # against the defaults) should compare renders that saw the same load.
    two, one, uhd, heavy, huge, base = {}, {}, {}, {}, {}, {}
    for effect in effect_ids(a.bench):
        rows = f"effect/{effect}"
        columns = [(two, a.bench, ["--brimbox_threads=2"], {}, rows),
                   (one, a.bench, ["--brimbox_threads=1"], {}, rows),
                   (uhd, a.bench, ["--brimbox_threads=2", "--brimbox_size=3840x2160"], {}, rows)]
        if listed(a.bench, f"heavy/{effect}"):
            columns.append((heavy, a.bench, ["--brimbox_threads=2"], {}, f"heavy/{effect}"))
        if a.base_bench and listed(a.base_bench, rows):
            # An older program may not know --brimbox_threads; its OpenMP runtime reads this.
            columns.append((base, a.base_bench, [], {"OMP_NUM_THREADS": "2"}, rows))
        times = [{} for _ in columns]
        for _ in range(a.repetitions):
            for (_, binary, args, env, filter_rows), seen in zip(columns, times):
                for name, ms in run_bench(binary, args, 1, env=env, rows=filter_rows).items():
                    seen.setdefault(name, []).append(ms)
        for (column, *_), seen in zip(columns, times):
            column.update({name: statistics.median(v) for name, v in seen.items()})
        if a.huge_repetitions > 0:
            # One render first: a clip's later frames reuse its working memory,
            # where the very first render has every page cleared by the kernel.
            huge.update(run_bench(a.bench, ["--brimbox_threads=2", "--brimbox_size=8192x8192",
                                            "--benchmark_min_warmup_time=0.001"], a.huge_repetitions, rows=rows))
    # The machine's own limit for work bound by memory, in the same turns.
    copies = {1: [], 2: []}
    for _ in range(a.repetitions):
        for threads, seen in copies.items():
            seen += run_bench(a.bench, [f"--brimbox_threads={threads}"], 1, rows="memory_copy_bench").values()
    copy_one, copy_two = (statistics.median(copies[t]) for t in (1, 2))
    peer = peers(a.frei0r_path)

    lines = [
        "# Benchmark results",
        "",
        f"Written by `bash scripts/bench.sh` on {time.strftime('%Y-%m-%d')}, {platform.machine()}, "
        f"{len(os.sched_getaffinity(0))} cores to run on. Median real time per frame in ms over {a.repetitions} rounds, "
        "table defaults, through the public render entry (frame exchange included); each effect's columns measured "
        "in turns within every round, before the next effect's"
        + (f"; at 8192x8192 over {a.huge_repetitions}, after one render that is not counted." if huge else "."),
        "",
        "| effect | 1080p, 1 thread | 1080p, 2 threads | 2 threads vs 1 | 2160p, 2 threads | 2160p vs 1080p |"
        + (" 8192², 2 threads | 8192² vs 1080p |" if huge else "")
        + (f" before ({a.base_revision}), 1080p, 2 threads | speed-up |" if base else ""),
        "|---|---:|---:|---:|---:|---:|" + ("---:|---:|" if huge else "") + ("---:|---:|" if base else ""),
    ]
    for effect in two:
        row = (f"| {effect} | {fmt(one[effect])} | {fmt(two[effect])} | {one[effect] / two[effect]:.2f}x"
               f" | {fmt(uhd[effect])} | {uhd[effect] / two[effect]:.2f}x |")
        if huge:
            row += f" {fmt(huge[effect])} | {huge[effect] / two[effect]:.1f}x |" if effect in huge else " | |"
        if base and effect in base:
            row += f" {fmt(base[effect])} | {base[effect] / two[effect]:.2f}x |"
        lines.append(row)
    geo = lambda d: math.exp(sum(math.log(v) for v in d.values()) / len(d))
    row = f"| geometric mean | {fmt(geo(one))} | {fmt(geo(two))} | | {fmt(geo(uhd))} | |"
    if huge:
        row += f" {fmt(geo(huge))} | |"
    if base:
        row += f" {fmt(geo(base))} | {geo(base) / geo(two):.2f}x |"
    lines += [row, "", f"Within 33 ms at 1080p with 2 threads: {sum(v <= 33 for v in two.values())} of {len(two)}.",
              "", f"A plain copy of 128 MB through the same parallel loop takes {fmt(copy_one)} ms on 1 thread and "
              f"{fmt(copy_two)} ms on 2: {copy_one / copy_two:.2f}x, what two threads can give work bound by this "
              "machine's memory.",
              "", "## Heaviest settings, 1920x1080, 2 threads", "",
              "| effect and setting | ms | vs the defaults |", "|---|---:|---:|"]
    for name, ms in heavy.items():
        effect = name.split("/", 1)[0]
        lines.append(f"| {name} | {fmt(ms)} | {ms / two[effect]:.2f}x |")
    lines += [
              "", "## Peers in ffmpeg, 1920x1080, per frame", "",
              "Each ffmpeg run decodes a generated 1080p clip of 120 frames (median of five rounds, the runs of "
              "a round one after another); the time of the same run without the filter is subtracted. The frei0r filters are called on one ffmpeg thread; the pack uses its own "
              "worker threads inside the call.", "",
              "| filter | ms per frame |", "|---|---:|"]
    for name, ms in peer.items():
        lines.append(f"| {name} | {fmt(ms)} |")
    if peer["frei0r brimbox_halation"] > 0:
        lines += ["", "brimbox_halation is "
                  f"{peer['frei0r glow'] / peer['frei0r brimbox_halation']:.1f}x faster per frame than frei0r glow."]
    open(a.out, "w").write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
