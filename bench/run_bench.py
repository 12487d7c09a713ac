#!/usr/bin/env python3
"""Throughput and memory of seamvol, side by side with the floor and the shell.

Makes its own part files in a temporary directory, warms the page cache, then
runs in turn, several times each:

  seamvol  the program on the parts
  floor    a minimal loop doing the same job at the same transfer unit
  shell    cat of part 1 and `tail -c +33` of every later part into one file
  cat      plain cat of all parts into one file (no header removed: another
           job, the upper bound of the host's fastest copy)

and checks that seamvol, floor and shell produced the same bytes. It reports
the median wall time, GB/s and peak resident memory of each, the ratios
seamvol/floor and seamvol/shell (medians of the ratios of runs made side by
side), seamvol's peak memory for small and large parts, and the per-run cost
of small joins against the floor, each round's contenders in a random order
and each output checked against the expected join: 9 tiny parts (with the
system calls seamvol makes for them where strace is installed), 3 tiny parts
in a folder of 20,000 other files, a join that ends on the missing part 4
(with the folder listings it makes), and 9 parts of 64 KiB. With --windows
it also runs the Windows build and the Windows floor (floor_windows.cpp)
under wine on 9 tiny parts, shuffled and checked the same way. It names the
file system the parts were on and says how each program is linked (the
floor is built as seamvol is, statically, so that neither pays a loader the
other does not). With --plot it draws the timed runs of each contender, for
the large and the small join, as an SVG picture.
"""

import argparse
import datetime
import filecmp
import html
import shutil
import struct
import os
import random
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

MIB = 1 << 20
TIME = "/usr/bin/time"
SHELL_JOIN = 'out=$1; shift; cat "$1" > "$out"; shift; for p; do tail -c +33 "$p" >> "$out"; done'
CAT_ALL = 'out=$1; shift; cat "$@" > "$out"'


def linking(program: str) -> str:
    """"static" or "dynamic", as the program's ELF header says: a program that names an
    interpreter (the dynamic loader) is linked dynamically."""
    with open(program, "rb") as elf:
        header = elf.read(64)
        if header[:4] != b"\x7fELF":
            return "not ELF"
        wide = header[4] == 2
        order = "<" if header[5] == 1 else ">"
        if wide:
            phoff, = struct.unpack_from(order + "Q", header, 32)
            phentsize, phnum = struct.unpack_from(order + "HH", header, 54)
        else:
            phoff, = struct.unpack_from(order + "I", header, 28)
            phentsize, phnum = struct.unpack_from(order + "HH", header, 42)
        elf.seek(phoff)
        table = elf.read(phentsize * phnum)
    kinds = [struct.unpack_from(order + "I", table, i * phentsize)[0] for i in range(phnum)]
    return "dynamic" if 3 in kinds else "static"


def system_calls(argv: list[str], cwd: pathlib.Path) -> dict[str, int] | None:
    """How many system calls one run makes, by name and in all ("total"), as
    `strace -c -f` counts them."""
    if shutil.which("strace") is None:
        return None
    with tempfile.NamedTemporaryFile(mode="r") as summary:
        subprocess.run(["strace", "-f", "-c", "-o", summary.name, *argv], cwd=cwd, check=True,
                       stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        rows = [line.split() for line in summary.read().splitlines()]
    # A row: % time, seconds, usecs/call, calls, [errors,] name.
    return {row[-1]: int(row[3]) for row in rows if len(row) >= 5 and row[3].isdigit()}


def make_parts(directory: pathlib.Path, count: int, size: int) -> list[pathlib.Path]:
    directory.mkdir(parents=True, exist_ok=True)
    parts = []
    for number in range(1, count + 1):
        path = directory / f"DEMO.KR{number}"
        with open(path, "wb") as out:
            left = size
            while left > 0:
                block = os.urandom(min(left, 8 * MIB))
                out.write(block)
                left -= len(block)
        parts.append(path)
    return parts


def warm(parts: list[pathlib.Path]) -> None:
    for part in parts:
        with open(part, "rb") as data:
            while data.read(8 * MIB):
                pass


def run_checked(argv: list[str], cwd: pathlib.Path) -> None:
    status = subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL).returncode
    if status != 0:
        sys.exit(f"{argv[0]} failed with status {status}")


def timed(argv: list[str], cwd: pathlib.Path) -> float:
    """Wall time of one run, in seconds."""
    start = time.perf_counter()
    run_checked(argv, cwd)
    return time.perf_counter() - start


def peak_memory(argv: list[str], cwd: pathlib.Path) -> int:
    """Peak resident memory of one run in KiB, as the process's own accounting has it.

    Measured through GNU time: a child forked straight from this interpreter
    would carry the interpreter's own peak into its figure.
    """
    with tempfile.NamedTemporaryFile(mode="r") as report:
        run_checked([TIME, "-f", "%M", "-o", report.name, *argv], cwd)
        return int(report.read().split()[-1])


class Variant:
    def __init__(self, name: str, output: pathlib.Path, argv: list[str], cwd: pathlib.Path):
        self.name, self.output, self.argv, self.cwd = name, output, argv, cwd
        self.times: list[float] = []
        self.peak_kib = 0

    def run(self, expected: bytes | None = None) -> None:
        """One timed run; with the expected join, its output is checked after the clock stops."""
        self.output.unlink(missing_ok=True)
        self.times.append(timed(self.argv, self.cwd))
        if expected is not None and self.output.read_bytes() != expected:
            sys.exit(f"{self.name} wrote other bytes than the join of its parts")
        # Gone at once, so that no run competes with the write-back of another's output.
        self.output.unlink(missing_ok=True)

    def measure_memory(self) -> None:
        self.output.unlink(missing_ok=True)
        self.peak_kib = max(self.peak_kib, peak_memory(self.argv, self.cwd))


def variants(work: pathlib.Path, parts: list[pathlib.Path], seamvol: str, floor: str,
             baseline: str | None = None) -> list[Variant]:
    names = [str(p) for p in parts]
    # An earlier build, to set a change against: it writes the same file, one run at a time.
    earlier = [Variant("baseline", work / "DEMO.KRZ", [baseline, "DEMO"], work)] if baseline else []
    return [
        Variant("seamvol", work / "DEMO.KRZ", [seamvol, "DEMO"], work),
        Variant("floor", work / "floor.out", [floor, str(work / "floor.out"), *names], work),
        Variant("shell", work / "shell.out",
                ["sh", "-c", SHELL_JOIN, "sh", str(work / "shell.out"), *names], work),
        Variant("cat", work / "cat.out", ["sh", "-c", CAT_ALL, "sh", str(work / "cat.out"), *names], work),
        # The floor that also sets aside the room each part adds, as seamvol does.
        Variant("floor+room", work / "room.out",
                [floor, "--room", str(work / "room.out"), *names], work),
    ] + earlier


def paired_ratio(a: Variant, b: Variant) -> float:
    return statistics.median(x / y for x, y in zip(a.times, b.times))


def throughput(args, root: pathlib.Path) -> dict:
    work = root / "throughput"
    parts = make_parts(work, args.parts, args.part_mib * MIB)
    warm(parts)
    runs = variants(work, parts, args.seamvol, args.floor, args.baseline)
    seamvol, floor, shell, cat, floor_room = runs[:5]
    # One run each to check the bytes and measure memory; the baseline writes
    # where seamvol does, so its output is set aside first.
    baseline_output = work / "baseline.out"
    for variant in runs[5:]:
        variant.measure_memory()
        variant.output.rename(baseline_output)
    for variant in runs[:5]:
        variant.measure_memory()
    outputs = [floor.output, shell.output, floor_room.output] + (
        [baseline_output] if args.baseline else [])
    for output in outputs:
        if not filecmp.cmp(seamvol.output, output, shallow=False):
            sys.exit(f"seamvol and {output.name} hold different bytes")
    for output in [seamvol.output, cat.output] + outputs:
        output.unlink()
    for round_number in range(args.rounds):
        # Forward, then backward: seamvol always runs next to the floor, and
        # neither always runs first.
        for variant in runs if round_number % 2 == 0 else runs[::-1]:
            variant.run()
    joined_bytes = parts[0].stat().st_size + sum(p.stat().st_size - 32 for p in parts[1:])
    print(f"\n{args.parts} parts of {args.part_mib} MiB, {args.rounds} rounds "
          f"({joined_bytes / 1e9:.2f} GB joined per run)")
    print(f"{'variant':<9} {'median s':>9} {'GB/s':>7} {'peak RSS':>10}")
    for variant in runs:
        median = statistics.median(variant.times)
        print(f"{variant.name:<9} {median:9.3f} {joined_bytes / median / 1e9:7.2f} "
              f"{variant.peak_kib / 1024:7.1f} MiB")
    for part in parts:
        part.unlink()
    ratios = {"floor": paired_ratio(seamvol, floor), "shell": paired_ratio(seamvol, shell),
              "cat": paired_ratio(seamvol, cat), "floor+room": paired_ratio(seamvol, floor_room),
              "peak": seamvol.peak_kib, "runs": runs}
    if args.baseline:
        ratios["baseline"] = paired_ratio(seamvol, runs[5])
    return ratios


def memory(args, root: pathlib.Path) -> dict:
    peaks = {}
    for size_mib in args.memory_part_mib:
        work = root / f"memory-{size_mib}"
        parts = make_parts(work, 2, size_mib * MIB)
        warm(parts)
        variant = variants(work, parts, args.seamvol, args.floor)[0]
        for _ in range(3):
            variant.measure_memory()
        variant.output.unlink()
        for part in parts:
            part.unlink()
        peaks[size_mib] = variant.peak_kib
    return peaks


def joined(parts: list[pathlib.Path]) -> bytes:
    return parts[0].read_bytes() + b"".join(p.read_bytes()[32:] for p in parts[1:])


def shuffled_rounds(contenders: list[Variant], rounds: int, expected: bytes, seed: int) -> None:
    """Every contender once a round, in an order of its own each round, so that
    none always runs first or after the same one; every output checked."""
    order = list(contenders)
    shuffle = random.Random(seed).shuffle
    for _ in range(rounds):
        shuffle(order)
        for variant in order:
            variant.run(expected)


def small_join(args, work: pathlib.Path, parts: list[pathlib.Path], extra: list[str]) -> dict:
    """The small joins' contenders: seamvol, the floor, the floor that probes
    its output as seamvol must, and those the caller names (floor+room,
    baseline), shuffled and checked, then one seamvol run under strace."""
    runs = {v.name: v for v in variants(work, parts, args.seamvol, args.floor, args.baseline)}
    # The floor that first probes its output as seamvol must, the DOS way.
    runs["floor+probe"] = Variant("floor+probe", work / "probe.out",
                                  [args.floor, "--probe", str(work / "probe.out"),
                                   *map(str, parts)], work)
    contenders = [runs[name] for name in ["seamvol", "floor", "floor+probe", *extra] if name in runs]
    shuffled_rounds(contenders, args.tiny_runs, joined(parts), args.seed)
    seamvol, floor = runs["seamvol"], runs["floor"]
    seamvol.output.unlink(missing_ok=True)
    calls = system_calls(seamvol.argv, work)
    seamvol.output.unlink(missing_ok=True)
    result = {"seamvol": statistics.median(seamvol.times), "floor": statistics.median(floor.times),
              "ratio": paired_ratio(seamvol, floor),
              "probe": paired_ratio(runs["floor+probe"], floor),
              "over_probe": paired_ratio(seamvol, runs["floor+probe"]),
              "calls": calls, "runs": contenders}
    for name in extra:
        if name in runs:
            result[name] = paired_ratio(seamvol, runs[name])
    return result


def tiny_parts(args, root: pathlib.Path) -> dict:
    work = root / "tiny"
    return small_join(args, work, make_parts(work, 9, 100), ["baseline"])


def big_folder(args, root: pathlib.Path) -> dict:
    """3 parts of 100 bytes among 20,000 other files: the join ends at the
    missing part 4, whose name is looked up among all of them."""
    work = root / "big-folder"
    parts = make_parts(work, 3, 100)
    for number in range(args.other_files):
        (work / f"F{number:07d}.DAT").touch()
    result = small_join(args, work, parts, ["baseline"])
    for name in list(work.iterdir()):
        name.unlink()
    return result


def parts_of_64k(args, root: pathlib.Path) -> dict:
    work = root / "64k"
    return small_join(args, work, make_parts(work, 9, 64 << 10), ["floor+room", "baseline"])


def imported_dlls(program: str) -> list[str]:
    """The DLLs a Windows program imports, as the cross toolchain's objdump reads them."""
    objdump = shutil.which("x86_64-w64-mingw32-objdump")
    if objdump is None:
        return []
    listing = subprocess.run([objdump, "-p", program], capture_output=True, text=True,
                             check=True).stdout
    return [line.split()[-1] for line in listing.splitlines() if "DLL Name:" in line]


def under_wine(args, root: pathlib.Path) -> dict:
    """9 parts of 100 bytes joined by seamvol.exe and by the Windows floor, each
    under wine (in the WINEPREFIX the caller sets), on one wine server kept
    running for all the rounds."""
    work = root / "wine"
    parts = make_parts(work, 9, 100)
    wine = shutil.which("wine")
    contenders = [
        Variant("seamvol.exe", work / "DEMO.KRZ", [wine, args.windows, "DEMO"], work),
        Variant("floor.exe", work / "floor.out",
                [wine, args.windows_floor, "floor.out", *(p.name for p in parts)], work),
    ]
    # The first start of a program makes wine's own files ready; it is not timed.
    for variant in contenders:
        run_checked(variant.argv, work)
        variant.output.unlink()
    # A server kept for a minute after its last program, so that no round pays
    # for starting one; one already kept so (a status of 1) serves as well.
    subprocess.run(["wineserver", "-p60"], check=False)
    shuffled_rounds(contenders, args.wine_runs, joined(parts), args.seed)
    seamvol, floor = contenders
    return {"seamvol": statistics.median(seamvol.times), "floor": statistics.median(floor.times),
            "ratio": paired_ratio(seamvol, floor), "runs": contenders,
            "dlls": imported_dlls(args.windows)}


def plot(path: str, title: str, panels: list[tuple[str, list[Variant], str]]) -> None:
    """An SVG of each panel's runs: per contender every run as a dot, the spread from the
    fastest to the slowest run as a bar, the median as a stroke."""
    width, row, left, top = 640, 26, 90, 40
    height = top + sum(24 + row * len(variants) + 30 for _, variants, _ in panels)
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'font-family="sans-serif" font-size="12">',
           f'<rect width="{width}" height="{height}" fill="white"/>',
           f'<text x="10" y="20" font-size="14" font-weight="bold">{html.escape(title)}</text>']
    y = top
    for heading, variants, unit in panels:
        scale = {"s": 1.0, "us": 1e6}[unit]
        longest = max(max(v.times) for v in variants) * scale
        span = width - left - 40
        out.append(f'<text x="10" y="{y + 14}" font-weight="bold">{html.escape(heading)}</text>')
        y += 24
        for variant in variants:
            times = [t * scale for t in variant.times]
            x = lambda value: left + span * value / longest  # noqa: E731
            middle = y + row / 2
            out.append(f'<text x="10" y="{middle + 4}">{html.escape(variant.name)}</text>')
            out.append(f'<line x1="{x(min(times)):.1f}" y1="{middle}" x2="{x(max(times)):.1f}" '
                       f'y2="{middle}" stroke="#9bb" stroke-width="6"/>')
            for value in times:
                out.append(f'<circle cx="{x(value):.1f}" cy="{middle}" r="1.6" fill="#366"/>')
            median = statistics.median(times)
            out.append(f'<line x1="{x(median):.1f}" y1="{middle - 9}" x2="{x(median):.1f}" '
                       f'y2="{middle + 9}" stroke="#c30" stroke-width="2"/>')
            out.append(f'<text x="{x(max(times)) + 6:.1f}" y="{middle + 4}" fill="#555">'
                       f'{median:.3g} {unit}</text>')
            y += row
        out.append(f'<line x1="{left}" y1="{y}" x2="{left + span}" y2="{y}" stroke="#888"/>')
        out.append(f'<text x="{left}" y="{y + 14}" fill="#555">0</text>')
        out.append(f'<text x="{left + span}" y="{y + 14}" fill="#555" text-anchor="end">'
                   f'{longest:.3g} {unit}</text>')
        y += 30
    out.append("</svg>")
    pathlib.Path(path).write_text("\n".join(out) + "\n")


def file_system(directory: pathlib.Path) -> str:
    return subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "--target", str(directory)],
                          capture_output=True, text=True, check=True).stdout.split()[-1]


def verdict(value: float, target: float) -> str:
    return "meets" if value <= target else "MISSES"


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seamvol", required=True, help="the built seamvol")
    parser.add_argument("--floor", required=True, help="the built seamvol_floor")
    parser.add_argument("--parts", type=int, default=4, help="number of parts (default 4)")
    parser.add_argument("--part-mib", type=int, default=256, help="size of each part in MiB (default 256)")
    parser.add_argument("--rounds", type=int, default=15, help="timed runs of each variant (default 15)")
    parser.add_argument("--memory-part-mib", type=int, nargs="+", default=[1, 1024],
                        help="part sizes in MiB for the memory check (default 1 1024)")
    parser.add_argument("--tiny-runs", type=int, default=300,
                        help="rounds of each small join (default 300)")
    parser.add_argument("--other-files", type=int, default=20_000,
                        help="other files in the big folder (default 20000)")
    parser.add_argument("--windows", help="the Windows build, seamvol.exe, run under wine")
    parser.add_argument("--windows-floor", help="the Windows floor, seamvol_floor.exe")
    parser.add_argument("--wine-runs", type=int, default=50,
                        help="rounds of the join under wine (default 50)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the small joins' orders")
    parser.add_argument("--dir", help="where to make the parts (default: a new temporary directory)")
    parser.add_argument("--baseline", help="an earlier build of seamvol, timed side by side with it")
    parser.add_argument("--plot", help="write the timed runs as an SVG picture to this file")
    args = parser.parse_args()
    if not os.access(TIME, os.X_OK):
        parser.error(f"{TIME} (GNU time, Debian package time) is needed to measure memory")
    args.seamvol, args.floor = os.path.abspath(args.seamvol), os.path.abspath(args.floor)
    if args.baseline:
        args.baseline = os.path.abspath(args.baseline)
    if bool(args.windows) != bool(args.windows_floor):
        parser.error("--windows and --windows-floor go together")
    if args.windows:
        args.windows, args.windows_floor = map(os.path.abspath, (args.windows, args.windows_floor))
    if not 1 <= args.parts <= 9:
        parser.error("seamvol joins at most 9 parts")

    with tempfile.TemporaryDirectory(prefix="seamvol-bench-", dir=args.dir) as tmp:
        root = pathlib.Path(tmp)
        system = file_system(root)
        print(f"{datetime.date.today()}, {os.cpu_count()} cores, parts on {system} ({root})")
        programs = {"seamvol": args.seamvol, "floor": args.floor}
        if args.baseline:
            programs["baseline"] = args.baseline
        print("linked: " + ", ".join(f"{name} {linking(path)}" for name, path in programs.items()))
        ratios = throughput(args, root)
        peaks = memory(args, root)
        tiny = tiny_parts(args, root)
        crowded = big_folder(args, root)
        medium = parts_of_64k(args, root)
        wine = under_wine(args, root) if args.windows else None

    print("\nRatios (median of runs made side by side):")
    print(f"  seamvol/floor {ratios['floor']:.3f}  goal <= 0.92 on ext4  {verdict(ratios['floor'], 0.92)}")
    print(f"  seamvol/shell {ratios['shell']:.3f}  target <= 0.70  {verdict(ratios['shell'], 0.70)}")
    print(f"  seamvol/cat   {ratios['cat']:.3f}  (cat does not drop headers)")
    print(f"  seamvol/floor+room {ratios['floor+room']:.3f}  goal: at the floor setting aside the "
          f"same room (<= 1.05)  {verdict(ratios['floor+room'], 1.05)}")
    print("Peak resident memory of seamvol (target <= 4 MiB, flat in part size):")
    for size_mib, peak in peaks.items():
        print(f"  parts of {size_mib:>5} MiB: {peak / 1024:.2f} MiB  {verdict(peak / 1024, 4.0)}")
    print(f"Nine parts of 100 bytes, median per run of {args.tiny_runs}:")
    # The small join is held to the floor that probes its output as seamvol
    # must: the plain floor makes no probe at all.
    print(f"  seamvol {tiny['seamvol'] * 1e6:.0f} us, floor {tiny['floor'] * 1e6:.0f} us, "
          f"seamvol/floor {tiny['ratio']:.3f}")
    print(f"  floor+probe/floor {tiny['probe']:.3f}  (the probe of the joined name alone), "
          f"seamvol/floor+probe {tiny['over_probe']:.3f}  goal <= 1.15  "
          f"{verdict(tiny['over_probe'], 1.15)}")
    if tiny["calls"] is not None:
        total = tiny["calls"]["total"]
        print(f"  system calls of one seamvol run: {total}  goal <= 130  {verdict(total, 130)}")
    print(f"3 parts of 100 bytes among {args.other_files} other files, ending on the missing "
          f"part 4, median per run of {args.tiny_runs}:")
    print(f"  seamvol {crowded['seamvol'] * 1e6:.0f} us, floor {crowded['floor'] * 1e6:.0f} us, "
          f"seamvol/floor {crowded['ratio']:.3f}, seamvol/floor+probe {crowded['over_probe']:.3f}")
    if crowded["calls"] is not None:
        print(f"  system calls of one seamvol run: {crowded['calls']['total']}, of them getdents64 "
              f"{crowded['calls'].get('getdents64', 0)}")
    print(f"Nine parts of 64 KiB, median per run of {args.tiny_runs}:")
    print(f"  seamvol {medium['seamvol'] * 1e6:.0f} us, floor {medium['floor'] * 1e6:.0f} us, "
          f"seamvol/floor {medium['ratio']:.3f}, seamvol/floor+room {medium['floor+room']:.3f}, "
          f"seamvol/floor+probe {medium['over_probe']:.3f}")
    if wine:
        print(f"Under wine, nine parts of 100 bytes, median per run of {args.wine_runs}:")
        print(f"  seamvol.exe {wine['seamvol'] * 1e3:.1f} ms, floor.exe {wine['floor'] * 1e3:.1f} ms, "
              f"seamvol.exe/floor.exe {wine['ratio']:.3f}  goal <= 2.0  {verdict(wine['ratio'], 2.0)}")
        if wine["dlls"]:
            print(f"  seamvol.exe imports {', '.join(wine['dlls'])}")
    if args.baseline:
        print(f"Against the baseline {args.baseline} (side by side; below 1 is faster):")
        print(f"  {args.parts} parts of {args.part_mib} MiB: seamvol/baseline {ratios['baseline']:.3f}")
        print(f"  nine parts of 100 bytes: seamvol/baseline {tiny['baseline']:.3f}")
        print(f"  the big folder: seamvol/baseline {crowded['baseline']:.3f}")
        print(f"  nine parts of 64 KiB: seamvol/baseline {medium['baseline']:.3f}")
    if args.plot:
        plot(args.plot, f"seamvol, {datetime.date.today()}, parts on {system}",
             [(f"{args.parts} parts of {args.part_mib} MiB, {args.rounds} rounds", ratios["runs"], "s"),
              (f"9 parts of 100 bytes, {args.tiny_runs} rounds", tiny["runs"], "us"),
              (f"3 parts of 100 bytes among {args.other_files} files, {args.tiny_runs} rounds",
               crowded["runs"], "us"),
              (f"9 parts of 64 KiB, {args.tiny_runs} rounds", medium["runs"], "us")]
             + ([(f"9 parts of 100 bytes under wine, {args.wine_runs} rounds", wine["runs"], "s")]
                if wine else []))
        print(f"plot: {args.plot}")


if __name__ == "__main__":
    main()
