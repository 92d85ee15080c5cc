#!/usr/bin/env python3
"""Reads the benchmark programs' JSON results, measures the CPU share of a running station,
and prints one table: each figure with its value, its goal and its ratio to the physical
limit it is measured against (a USB frame, the USB report rate, a 60 Hz frame, ...).

Usage: bench_table.py RESULTS_DIR [--program PATH] [--settle S] [--measure S] [--runs N]
RESULTS_DIR holds <bench program>.json as written by --benchmark_out. Without --program
the whole-process row is left out. Exit 1 when a figure is missing or the station could
not be measured; goals not met are named, never a failure (timing is evidence, not a test).
"""

import argparse
import json
import os
import platform
import signal
import socket
import subprocess
import sys
import tempfile
import time

UNIT_SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
USB_FRAME_S = 1e-3
FRAME_60HZ_S = 1.0 / 60.0
SUPERVISION_INTERVAL_S = 50e-3


class Missing(Exception):
    pass


def base_name(b):
    """A run's name without the options Google Benchmark appends (repeats:7, real_time, ...),
    with '_<aggregate>' for an aggregate such as the median of repetitions."""
    parts = [p for p in b.get("run_name", b["name"]).split("/")
             if ":" not in p and p not in ("real_time", "process_time", "manual_time")]
    name = "/".join(parts)
    if b.get("run_type") == "aggregate":
        name += "_" + b["aggregate_name"]
    return name


def load_results(folder):
    """Every benchmark run by its base name."""
    runs = {}
    for file in sorted(os.listdir(folder)):
        if not file.endswith(".json"):
            continue
        with open(os.path.join(folder, file), encoding="utf-8") as f:
            data = json.load(f)
        for b in data.get("benchmarks", []):
            if b.get("error_occurred"):
                raise Missing(f"{b['name']} failed: {b.get('error_message', '')}")
            runs[base_name(b)] = b
    return runs


def seconds(runs, name, field="real_time"):
    if name not in runs:
        raise Missing(f"no result for {name}")
    b = runs[name]
    return b[field] * UNIT_SECONDS[b["time_unit"]]


def counter(runs, name, key):
    if name not in runs or key not in runs[name]:
        raise Missing(f"no counter {key} in {name}")
    return float(runs[name][key])


def fmt_time(s):
    if s < 1e-3:
        return f"{s * 1e6:.2f} µs"
    return f"{s * 1e3:.3f} ms"


def fmt_pct(r):
    return f"{r * 100:.3g} %"


def cpu_ticks(pid):
    """utime + stime of one process, in clock ticks."""
    with open(f"/proc/{pid}/stat", encoding="ascii") as f:
        stat = f.read()
    fields = stat[stat.rindex(")") + 2:].split()
    return int(fields[11]) + int(fields[12])  # fields 14 and 15 of the whole line


def session_process(session, name):
    """The pid of the process called name in the given session, or None."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="ascii", errors="replace") as f:
                stat = f.read()
        except OSError:
            continue
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        if comm == name and int(fields[3]) == session:  # field 6 of the whole line
            return int(entry)
    return None


def free_port():
    """A TCP port of the loopback that nothing listens on right now."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def station_cpu_share(program, mode, settle, measure, options, companion=None):
    """Starts the station on a simulated board (mode: quad or single) full-screen inside a
    private 1920 x 1080 Xvfb, lets it settle, and returns (share of one core over `measure`
    seconds, threads, the Xvfb server's share over the same window). options go to the program;
    {tmp} in them is a private temporary folder. companion: a command started in a process of
    its own once the station runs (its CPU is not the station's), ended afterwards."""
    env = dict(os.environ)
    env.pop("QT_QPA_PLATFORM", None)
    env.pop("DISPLAY", None)
    with tempfile.TemporaryDirectory(prefix="kp-bench-") as tmp:
        pid_file = os.path.join(tmp, "pid")
        # The shell writes its pid and becomes the program, so the pid is the station's.
        wrapper = subprocess.Popen(
            ["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24", "sh", "-c",
             'echo $$ > "$0"; exec "$@"', pid_file, program, "--simulate", mode]
            + [o.replace("{tmp}", tmp) for o in options],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            start_new_session=True)
        pid = None
        helper = None
        try:
            deadline = time.monotonic() + 15
            while pid is None and time.monotonic() < deadline:
                if wrapper.poll() is not None:
                    raise Missing("the station ended at start-up: "
                                  + wrapper.stderr.read().decode(errors="replace")[-500:])
                try:
                    with open(pid_file, encoding="ascii") as f:
                        text = f.read().strip()
                    if text:
                        pid = int(text)
                except FileNotFoundError:
                    pass
                time.sleep(0.1)
            if pid is None:
                raise Missing("the station did not start within 15 s")
            if companion:
                helper = subprocess.Popen(companion, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            time.sleep(settle)
            xvfb = session_process(wrapper.pid, "Xvfb")
            if xvfb is None:
                raise Missing("no Xvfb server found beside the station")
            tick = os.sysconf("SC_CLK_TCK")
            t0, c0, x0 = time.monotonic(), cpu_ticks(pid), cpu_ticks(xvfb)
            time.sleep(measure)
            t1, c1, x1 = time.monotonic(), cpu_ticks(pid), cpu_ticks(xvfb)
            with open(f"/proc/{pid}/status", encoding="ascii") as f:
                threads = next((line.split()[1] for line in f if line.startswith("Threads:")), "?")
            span = t1 - t0
            if helper is not None:
                helper.terminate()
                said = helper.communicate(timeout=10)[0].decode(errors="replace")
                helper = None
                if "errors 0" not in said and said:
                    raise Missing("the station's clients had errors: " + said.strip()[-300:])
            return (c1 - c0) / tick / span, threads, (x1 - x0) / tick / span
        finally:
            if helper is not None:
                helper.kill()
                helper.wait()
            if pid is not None:
                try:
                    os.kill(pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
            try:
                wrapper.wait(timeout=10)
            except subprocess.TimeoutExpired:
                # Our own session: the wrapper, its Xvfb and the station.
                os.killpg(wrapper.pid, signal.SIGKILL)
                wrapper.wait()


def machine_line():
    model = "?"
    try:
        with open("/proc/cpuinfo", encoding="ascii", errors="replace") as f:
            model = next((l.split(":", 1)[1].strip() for l in f if l.startswith("model name")), "?")
    except OSError:
        pass
    load = " ".join(f"{x:.2f}" for x in os.getloadavg())
    return f"machine: {platform.node()}, {os.cpu_count()} CPUs ({model}), load average {load}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("results")
    parser.add_argument("--program", help="the station program, measured under Xvfb")
    parser.add_argument("--line-clients", help="the line clients' program (line_poll_clients)")
    parser.add_argument("--settle", type=float, default=3.0)
    parser.add_argument("--measure", type=float, default=10.0)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    try:
        runs = load_results(args.results)
        # (figure, value, CPU time, goal, limit, ratio, met: True / False / None = no goal)
        rows = []

        def timed(label, name, goal_text, goal, limit_text, limit, strict=False):
            t = seconds(runs, name)
            met = None if goal is None else (t < goal if strict else t <= goal)
            rows.append((label, fmt_time(t), fmt_time(seconds(runs, name, "cpu_time")),
                         goal_text, limit_text, fmt_pct(t / limit), met))

        timed("acquisition overhead per step, 2 x 2 judged", "BM_AcquireStepOverhead/2",
              "≤ 20 µs", 20e-6, "1 ms USB frame", USB_FRAME_S)
        timed("acquisition overhead per step, 10 x 10 judged", "BM_AcquireStepOverhead/10",
              "—", None, "1 ms USB frame", USB_FRAME_S)

        name = "BM_AcquireStepsWithUsbFrames"
        rate = counter(runs, name, "steps_per_s")
        limit = counter(runs, name, "usb_limit_per_s")
        rows.append(("acquisition steps per second, 1 ms frames", f"{rate:.1f} /s",
                     fmt_time(seconds(runs, name, "cpu_time")) + " /step", "≥ 95 % of limit",
                     f"USB limit {limit:.0f} /s", fmt_pct(rate / limit), rate >= 0.95 * limit))

        # The same frames drawn with plain QPainter (bench/reference) beside the grid's own
        # painter: the ratio says what the hand-written raster path saves.
        reference_ratios = []

        def reference(frame_text, name, shape, frame):
            extra = ""
            if name == "BM_GridPaintLiveValues":
                # Both painters' incremental frames share the change tracking: its own figure.
                track = seconds(runs, f"BM_GridChangesTrack/{shape}_median")
                extra = f"; change tracking {fmt_time(track)} of it"
            t = seconds(runs, f"{name}QtReference/{shape}_median")
            grid = seconds(runs, f"{name}/{shape}_median")
            reference_ratios.append((frame, t / grid))
            rows.append((f"paint per frame {frame_text}, plain QPainter reference (median of 7"
                         f"{extra})", fmt_time(t),
                         fmt_time(seconds(runs, f"{name}QtReference/{shape}_median", "cpu_time")),
                         "—", f"grid painter {fmt_time(grid)}", fmt_pct(t / grid), None))

        for shape, goal in (("1/1", None), ("2/2", 0.5e-3), ("10/10", 2e-3)):
            label = shape.replace("/", " x ")
            timed(f"paint per frame {label} at 1920 x 1080, live values changed (median of 7)",
                  f"BM_GridPaintLiveValues/{shape}_median",
                  f"≤ {goal * 1e3:g} ms" if goal else "—", goal, "60 Hz frame 16.7 ms",
                  FRAME_60HZ_S)
            if shape != "1/1":
                reference(f"{label} at 1920 x 1080, live values changed", "BM_GridPaintLiveValues",
                          shape, f"{label} live values")
            timed(f"paint per frame {label} at 1920 x 1080, full frame (median of 7)",
                  f"BM_GridPaint/{shape}_median", "—", None, "60 Hz frame 16.7 ms",
                  FRAME_60HZ_S)
            if shape != "1/1":
                reference(f"{label} at 1920 x 1080, full frame", "BM_GridPaint", shape,
                          f"{label} full frame")

        for name, label in (("BM_SaveSetup20PagesOverOldFile", "set-up save 20 pages, over old file"),
                            ("BM_SaveSetup20PagesNewFile", "set-up save 20 pages, new file"),
                            ("BM_LoadSetup20Pages", "set-up load 20 pages")):
            timed(label, name, "< 20 ms", 20e-3, "the 20 ms goal", 20e-3, strict=True)

        timed("supervision cost per step, board attached", "BM_SuperviseStepAttached", "—", None,
              "50 ms supervision interval", SUPERVISION_INTERVAL_S)

        # Waits beside the running acquisition (1 ms frames): the goal is one step, the waiter
        # served when the step under way ends; the loop's steps during one wait say the same
        # without the machine's scheduling in it.
        def waits(label, name, samples):
            worst = counter(runs, name, "worst_wait_s")
            step = counter(runs, name, "step_s")
            p99 = counter(runs, name, "p99_wait_s")
            rows.append((f"{label}, worst of {samples} (p99 {fmt_time(p99)}, mean "
                         f"{fmt_time(seconds(runs, name))})", fmt_time(worst), "—", "≤ 1 step",
                         f"one step {fmt_time(step)}", fmt_pct(worst / step), worst <= step))
            steps = counter(runs, name, "worst_steps")
            rows.append((f"{label}: loop steps completed during one wait, most", f"{steps:.0f}",
                         "—", "≤ 1", "1 step", fmt_pct(steps), steps <= 1))

        for arg, mode in ((1, "quad (2 x 2)"), (0, "single (1 x 1)")):
            waits(f"window thread's wait for the acquisition lock, {mode}",
                  f"BM_UiWaitForAcquisitionLock/{arg}", 600)
        waits("supervision step beside the acquisition, quad (2 x 2)",
              "BM_SuperviseStepWhileAcquiring", 300)

        for side, label in ((2, "2 x 2"), (10, "10 x 10")):
            timed(f"line: register hand-over per step, {label}, 16 clients polling (median of 7)",
                  f"BM_LinePublish/{side}_median", "≤ 2 µs", 2e-6, "1 ms USB frame", USB_FRAME_S)
        without = seconds(runs, "BM_AcquireStepLine/-1_median")
        polled = seconds(runs, "BM_AcquireStepLine/16_median")
        rows.append(("line: acquisition step with 16 clients polling minus without (medians of 7; "
                     f"{fmt_time(polled)} - {fmt_time(without)})",
                     f"{(polled - without) * 1e6:+.2f} µs", "—", "≤ 2 µs", "1 ms USB frame",
                     fmt_pct((polled - without) / USB_FRAME_S), polled - without <= 2e-6))

        without = seconds(runs, "BM_AcquireStepUnits/0_median")
        units = seconds(runs, "BM_AcquireStepUnits/1_median")
        rows.append(("units: acquisition step with 4 records open minus without unit mode "
                     f"(medians of 7; {fmt_time(units)} - {fmt_time(without)})",
                     f"{(units - without) * 1e6:+.2f} µs", "—", "≤ 1 µs", "1 ms USB frame",
                     fmt_pct((units - without) / USB_FRAME_S), units - without <= 1e-6))
        timed("units: the tracker's step alone, 4 records open (median of 7)",
              "BM_UnitTrackerStep_median", "≤ 1 µs", 1e-6, "the 1 µs goal", 1e-6)
        timed("units: completing a batch of 4 records (median of 7)", "BM_UnitBatchComplete/4_median",
              "≤ 1 ms", 1e-3, "the 1 ms goal", 1e-3)
        batch20 = seconds(runs, "BM_UnitBatchComplete/20_median")
        rows.append(("units: completing a batch of 20 records, every page a set-up shows (median "
                     f"of 7; 100 records at that rate {fmt_time(batch20 * 5)})", fmt_time(batch20),
                     fmt_time(seconds(runs, "BM_UnitBatchComplete/20_median", "cpu_time")), "—",
                     "the 1 ms goal of 4", fmt_pct(batch20 / 1e-3), None))

        timed("history: per step, 2 x 2, nothing changed", "BM_VerdictTrackingPerStepNothingChanged",
              "≤ 1 µs", 1e-6, "1 ms USB frame", USB_FRAME_S)
        for pages, label in ((4, "2 x 2"), (100, "10 x 10")):
            timed(f"history: --trend adds per step, {label}", f"BM_TrendPerStep/{pages}", "—", None,
                  "1 ms USB frame", USB_FRAME_S)
        for name, label in (("BM_SqliteSustainedEventsPerSecond", "history: events/s into SQLite"),
                            ("BM_PostgresSustainedEventsPerSecond",
                             "history: events/s into PostgreSQL, batches of 500")):
            t = seconds(runs, name)
            per_round = counter(runs, name, "events") / 3
            rate = per_round / t
            rows.append((label, f"{rate:,.0f} /s", fmt_time(seconds(runs, name, "cpu_time")) + " /round",
                         "—", "1 000 /s: a change every 1 ms step", fmt_pct(rate / 1000), None))
        name = "BM_Plant100Stations"
        rate = counter(runs, name, "events_per_s")
        offered = counter(runs, name, "offered_per_s")
        got, expected = counter(runs, name, "events"), counter(runs, name, "expected")
        rows.append((f"history: plant, 100 stations into one PostgreSQL ({got:.0f}/{expected:.0f} events)",
                     f"{rate:,.0f} /s held", "—", "all offered, exactly once",
                     f"offered {offered:,.0f} /s", fmt_pct(rate / offered), got == expected))
        lag = counter(runs, name, "lag_p95_ms") / 1e3
        rows.append(("history: plant lag event -> plant database, p95 (max "
                     f"{counter(runs, name, 'lag_max_ms'):.0f} ms)", fmt_time(lag), "—", "≤ 1 s", "1 s",
                     fmt_pct(lag / 1.0), lag <= 1.0))

        if args.program:
            # A share over seconds swings with what else the machine (or its host) runs: the
            # median of several runs, with their range beside it.
            def median_share(mode, options, companion=None):
                runs = [station_cpu_share(args.program, mode, args.settle, args.measure, options,
                                          companion)
                        for _ in range(args.runs)]
                runs.sort(key=lambda r: r[0])
                share, threads, xvfb = runs[len(runs) // 2]
                return share, threads, xvfb, runs[0][0], runs[-1][0]

            shares = {}
            for mode, shape in (("quad", "2 x 2"), ("single", "1 x 1")):
                share, threads, xvfb, low, high = median_share(mode, ["--no-history"])
                shares[mode] = share
                rows.append((f"station process CPU, --simulate {mode} ({shape}) full screen "
                             f"1920 x 1080 in Xvfb, median of {args.runs} runs of "
                             f"{args.measure:.0f} s ({low * 100:.1f}-{high * 100:.1f} %; {threads} "
                             f"threads; Xvfb itself {xvfb * 100:.1f} %)", f"{share * 100:.1f} %", "—",
                             "≤ 5 % of a core", "one core", fmt_pct(share), share <= 0.05))
            with_history, _, _, _, _ = median_share("quad", ["--history", "{tmp}/history.sqlite"])
            added = with_history - shares["quad"]
            rows.append(("history: recorder CPU while a 2 x 2 station runs (difference)",
                         f"{added * 100:.2f} %", "—", "—", "one core", fmt_pct(added), None))
            if args.line_clients:
                port = free_port()
                seconds_needed = int(args.settle + args.measure) + 10
                serving, _, _, low, high = median_share(
                    "quad", ["--no-history", "--modbus", f"127.0.0.1:{port}"],
                    [args.line_clients, str(port), str(seconds_needed), "16", "10"])
                added = serving - shares["quad"]
                rows.append(("line: station CPU serving 16 clients, 125 registers every 10 ms each, "
                             f"2 x 2 (difference; {low * 100:.1f}-{high * 100:.1f} % over "
                             f"{args.runs} runs)", f"{added * 100:.2f} %", "—", "≤ 1 % of a core",
                             "one core", fmt_pct(added), added <= 0.01))
    except Missing as e:
        print(f"bench: {e}", file=sys.stderr)
        return 1

    header = ("figure", "value (wall)", "CPU time", "goal", "measured against", "ratio", "met")
    table = [header] + [row[:6] + ("—" if row[6] is None else ("yes" if row[6] else "NO"),)
                        for row in rows]
    widths = [max(len(row[i]) for row in table) for i in range(len(header))]
    print(machine_line())
    for i, row in enumerate(table):
        print("  ".join(cell.ljust(widths[c]) for c, cell in enumerate(row)).rstrip())
        if i == 0:
            print("  ".join("-" * w for w in widths))
    missed = [r[0] for r in rows if r[6] is False]
    print("goals not met: " + ("; ".join(missed) if missed else "none"))
    worst_label, worst = max(reference_ratios, key=lambda r: r[1])
    print("plain QPainter reference within 20 % of the grid painter on every frame: "
          + ("yes" if worst <= 1.2 else "no")
          + f" (furthest: {worst_label}, {fmt_pct(worst)} of the grid painter's time)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
