#!/usr/bin/env python3
"""Runs the shell examples of the READMEs with the built programs and compares what they print
with what the READMEs show.

Usage: readme_examples.py --cli CLI --window WINDOW --fixture-writer WRITER [--mbpoll MBPOLL]
                          [--keep] README...
       readme_examples.py --self-test ... FIXTURE.md

Every fenced block holding lines that start with `$ ` is a shell session: each `$ ` line is a
command and the lines under it, up to the next command, are what it prints (standard output
and standard error, as a terminal shows them). The blocks run in document order, README after
README, in one fresh folder with a private HOME, XDG_DATA_HOME and XDG_CONFIG_HOME, against
the simulated boards; `station.sqlite` there is the tests' hand-made shift history, written
before the first block. The programs are the build's, named by absolute path, never a program
on PATH.

What a shown output means:
  - a line `...` stands for any number of lines, a trailing ` ...` for the rest of its line;
  - everything else is compared exactly, trailing blanks aside (a CRLF line end is a line end);
  - a command shown without output must succeed (exit code 0; a `--judge` monitor 0 or 1, the
    two codes it has), and a file or folder it names with `--out` must be there afterwards.

An HTML comment on the line just before a block's fence changes that block only:
  <!-- example: live -->             its output depends on the moment (the live values and
                                     verdicts of the simulated boards, the time of a recording):
                                     ISO times, numbers (but an index right after `[`)
                                     and PASS/FAIL/LOAD are compared as placeholders, and
                                     runs of blanks and tabs as one blank;
  <!-- example: not run: REASON -->  it cannot run here (a plant database, a package install):
                                     skipped, and the skip is printed with its reason.
Any other marker, or a marker not followed by a block, is a fault of the README.

The programs: `kelvaneplus-cli`; `kelvaneplus`, the window program, which runs until closed:
every option the line uses must be in its `--help`, and the line is started offscreen and must
still run after a moment (then it is stopped); `mbpoll` against a monitor a block started in
the background (`... &`): its Modbus port is replaced by a free one (`--modbus 0`, the port it
took read from its standard error) in the monitor's line, the block's later lines and the
shown output; an mbpoll line without `-1` polls until stopped and is stopped after a moment;
one whose comment names an option the monitor was started without (`# needs
--modbus-control`) must be refused. A background monitor is stopped with SIGINT at the end of
its block and must exit with 0. `mkdir` makes a folder the text says the user must make.

Prints each fault with the README, its line, the command, the lines expected and the lines
printed, and exits 1 when there is any. With --self-test the check runs on FIXTURE.md and
passes only when the commands it finds wrong are exactly those whose line holds `# drift`.
"""

import argparse
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

COMMAND_TIMEOUT = 120  # s: the longest example records for 15 s
START_TIMEOUT = 15  # s: a background monitor says where it serves
STOP_TIMEOUT = 15  # s: a stopped program writes its summary and closes its history
POLL_FOR = 1.5  # s: an mbpoll that polls until stopped
WINDOW_FOR = 3.0  # s: a window program that must still run

MARKER = re.compile(r"^<!--\s*example:\s*(.*?)\s*-->\s*$")
ISO_TIME = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d(?::\d\d(?:\.\d+)?)?Z")
# A number right after `[` is an index (mbpoll's register references), not a value.
NUMBER = re.compile(r"(?<![\[\d.])\d+(?:\.\d+)?\*?")
VERDICT = re.compile(r"\b(?:PASS|FAIL|LOAD)\b")
SUMMARY = re.compile(r"^(\d+) samples?, (\d+) with failing units$")
SERVING = re.compile(r"Modbus server on [0-9.]+:(\d+)")


class Command:
    def __init__(self, line_no, text):
        self.line_no = line_no
        self.text = text
        self.expected = []  # (line_no, text)


class Block:
    def __init__(self, path, line_no, marker):
        self.path = path
        self.line_no = line_no
        self.marker = marker
        self.commands = []


class Faults:
    def __init__(self):
        self.items = []  # (path, line_no, text)

    def add(self, path, line_no, text):
        self.items.append((path, line_no, text))
        print(f"FAIL {path}:{line_no}: {text}\n", flush=True)


def parse(path, faults):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks = []
    marker = None  # (line_no, text) waiting for its fence
    block = None
    fence = None
    for number, line in enumerate(lines, 1):
        if block is not None or fence is not None:
            if line.strip() == fence:
                if block is not None and block.commands:
                    blocks.append(block)
                elif block is not None and block.marker:
                    faults.add(path, block.line_no, "a marked block holds no `$ ` command")
                block, fence = None, None
                continue
            if block is None:
                continue
            if line.startswith("$ "):
                block.commands.append(Command(number, line[2:]))
            elif block.commands:
                block.commands[-1].expected.append((number, line))
            continue
        m = MARKER.match(line)
        if m:
            if marker:
                faults.add(path, marker[0], "a marker not followed by a block")
            marker = (number, m.group(1))
            continue
        stripped = line.lstrip()
        if stripped.startswith("```"):
            fence = stripped[: len(stripped) - len(stripped.lstrip("`"))]
            kind = None
            if marker:
                if marker[0] != number - 1:
                    faults.add(path, marker[0], "a marker not on the line just before a block")
                kind = read_marker(path, marker, faults)
                marker = None
            block = Block(path, number, kind)
            continue
        if marker and line.strip():
            faults.add(path, marker[0], "a marker not followed by a block")
            marker = None
    return blocks


def read_marker(path, marker, faults):
    text = marker[1]
    if text == "live":
        return ("live", None)
    m = re.match(r"^not run:\s*(\S.*)$", text)
    if m:
        return ("not run", m.group(1))
    faults.add(path, marker[0], f"unknown example marker {text!r} (live | not run: REASON)")
    return ("unknown", None)


def without_comment(text):
    """The command and its trailing `# comment`, split outside quotes."""
    quote = None
    for i, c in enumerate(text):
        if quote:
            if c == quote:
                quote = None
        elif c in "'\"":
            quote = c
        elif c == "#" and (i == 0 or text[i - 1].isspace()):
            return text[:i].rstrip(), text[i + 1 :].strip()
    return text.rstrip(), ""


def mbpoll_writes(words):
    """Whether an mbpoll line writes (values after the host): it then writes once."""
    with_value = {"-m", "-a", "-r", "-c", "-t", "-l", "-o", "-p", "-b", "-d", "-s", "-P"}
    positional = []
    i = 1
    while i < len(words):
        if words[i] in with_value:
            i += 2
            continue
        if not words[i].startswith("-") or words[i] == "--":
            positional.append(words[i])
        i += 1
    return len([w for w in positional if w != "--"]) > 1


def with_ports(text, ports):
    """The README's ports replaced by the ones taken here."""
    for shown, taken in ports.items():
        if taken:
            text = re.sub(rf"(?<![0-9]){shown}(?![0-9])", taken, text)
    return text


def normalise(line, live):
    line = line.rstrip("\r").rstrip()
    if live:
        line = ISO_TIME.sub("<TIME>", line)
        line = VERDICT.sub("<VERDICT>", line)
        line = NUMBER.sub("<N>", line)
        line = re.sub(r"[ \t]+", " ", line)
    return line


def pattern(expected, live):
    """The shown lines as ('any',) | ('prefix', text) | ('line', text)."""
    items = []
    for _, text in expected:
        text = text.rstrip()
        if text == "...":
            items.append(("any", ""))
        elif text.endswith(" ..."):
            items.append(("prefix", normalise(text[:-4], live)))
        else:
            items.append(("line", normalise(text, live)))
    return items


def line_matches(item, actual):
    kind, text = item
    return actual == text if kind == "line" else actual.startswith(text)


def compare(items, actual):
    """None when the lines match, else the index of the first shown line no way gets past."""
    reach = {0}  # actual lines consumed after the shown lines so far
    for i, item in enumerate(items):
        following = set()
        for j in reach:
            if item[0] == "any":
                following.update(range(j, len(actual) + 1))
            elif j < len(actual) and line_matches(item, actual[j]):
                following.add(j + 1)
        if not following:
            return i
        reach = following
    return None if len(actual) in reach else len(items)


class Runner:
    def __init__(self, args, faults):
        self.args = args
        self.faults = faults
        self.root = tempfile.mkdtemp(prefix="kp-readme-")
        self.work = os.path.join(self.root, "work")
        home = os.path.join(self.root, "home")
        for folder in (self.work, home):
            os.makedirs(folder)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_RUNTIME_DIR": os.path.join(self.root, "run"),
            "TMPDIR": os.path.join(self.root, "tmp"),
            "LANG": "C.UTF-8",
            "QT_QPA_PLATFORM": "offscreen",
        }
        for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "TMPDIR"):
            os.makedirs(self.env[name], mode=0o700, exist_ok=True)
        self.window_help = None
        self.ran = 0
        self.skipped = []

    def close(self):
        if self.args.keep:
            print(f"examples ran in {self.root} (kept)")
        else:
            shutil.rmtree(self.root, ignore_errors=True)

    def fault(self, block, command, text):
        self.faults.add(block.path, command.line_no, f"$ {command.text}\n  {text}")

    def write_fixture(self):
        result = subprocess.run([self.args.fixture_writer, os.path.join(self.work, "station.sqlite")],
                                capture_output=True, text=True, timeout=COMMAND_TIMEOUT)
        if result.returncode != 0:
            raise SystemExit(f"the history fixture could not be written: {result.stderr}")

    def run_block(self, block):
        if block.marker and block.marker[0] == "not run":
            print(f"skipped {block.path}:{block.line_no}: not run: {block.marker[1]}")
            for command in block.commands:
                print(f"    $ {command.text}")
            self.skipped.append(block)
            return
        live = bool(block.marker) and block.marker[0] == "live"
        background = None  # (Popen, command, output file, its words)
        ports = {}  # the README's port -> the one taken here
        try:
            for command in block.commands:
                text, comment = without_comment(command.text)
                text = with_ports(text, ports)
                words = shlex.split(text)
                program = words[0] if words else ""
                self.ran += 1
                if program == "kelvaneplus":
                    self.check_window(block, command, words)
                elif text.endswith("&"):
                    if background:
                        self.fault(block, command, "a second background program in one block")
                        continue
                    background = self.start_background(block, command, text[:-1].rstrip(), live, ports)
                elif program == "mbpoll":
                    self.run_mbpoll(block, command, text, words, comment, background, live)
                elif program in ("kelvaneplus-cli", "mkdir"):
                    self.run_foreground(block, command, text, words, live)
                else:
                    self.fault(block, command, f"no rule runs {program!r}: mark the block "
                               "`<!-- example: not run: REASON -->`")
        finally:
            if background:
                self.stop_background(block, background)

    def shell(self, text, words):
        """The command line with its program replaced by the build's, for bash."""
        program = words[0]
        path = {"kelvaneplus-cli": self.args.cli, "mbpoll": self.args.mbpoll}.get(program)
        if path is None:
            return text
        if not text.startswith(program):
            raise ValueError(text)
        return shlex.quote(path) + text[len(program):]

    def expect_output(self, block, command, printed, live, ports=None):
        expected = command.expected
        if ports:
            expected = [(n, with_ports(t, ports)) for n, t in expected]
        while expected and not expected[-1][1].strip():
            expected = expected[:-1]  # a blank line before the fence is no output
        if not expected:
            return True
        items = pattern(expected, live)
        actual = [normalise(line, live) for line in printed.split("\n")]
        while actual and actual[-1] == "":
            actual.pop()
        failed = compare(items, actual)
        if failed is None:
            return True
        at = expected[failed][0] if failed < len(expected) else expected[-1][0]
        shown = "\n".join(f"    {t}" for _, t in expected) or "    (nothing)"
        got = printed.rstrip("\n").split("\n")
        if len(got) > 40:
            got = got[:40] + [f"... ({len(got) - 40} lines more)"]
        self.faults.add(block.path, at,
                        f"$ {command.text}\n  output differs from line {at} on"
                        + (" (live: times, numbers and verdicts as placeholders)" if live else "")
                        + f"\n  expected:\n{shown}\n  printed:\n"
                        + "\n".join(f"    {t}" for t in got))
        return False

    def run_foreground(self, block, command, text, words, live):
        try:
            result = subprocess.run(["bash", "-c", self.shell(text, words)], cwd=self.work,
                                    env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, timeout=COMMAND_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.fault(block, command, f"still running after {COMMAND_TIMEOUT} s: stopped")
            return
        printed = result.stdout.decode("utf-8", "replace")
        codes = {0}
        if words[0] == "kelvaneplus-cli" and "--judge" in words:
            codes = {0, 1}
            summary = [SUMMARY.match(line.rstrip("\r")) for line in printed.split("\n")]
            summary = [m for m in summary if m]
            if summary and "--serials" not in words:
                codes = {1 if int(summary[-1].group(2)) else 0}
        if result.returncode not in codes:
            self.fault(block, command, f"exit code {result.returncode}, expected "
                       f"{' or '.join(map(str, sorted(codes)))}; printed:\n"
                       + "\n".join(f"    {t}" for t in printed.rstrip("\n").split("\n")))
            return
        if not self.expect_output(block, command, printed, live):
            return
        for i, word in enumerate(words[:-1]):
            if word == "--out" and not os.path.exists(os.path.join(self.work, words[i + 1])):
                self.fault(block, command, f"exit code 0 but --out {words[i + 1]} is not there")

    def start_background(self, block, command, text, live, ports):
        words = shlex.split(text)
        for i, word in enumerate(words[:-1]):
            if word == "--modbus":
                shown = words[i + 1].rsplit(":", 1)[-1]
                text = re.sub(rf"--modbus\s+(\S*:)?{shown}(?![0-9])",
                              lambda m: f"--modbus {m.group(1) or ''}0", text, count=1)
                ports[shown] = None
        log_path = os.path.join(self.root, f"background-{command.line_no}.log")
        log = open(log_path, "wb")
        process = subprocess.Popen(["bash", "-c", "exec " + self.shell(text, words)], cwd=self.work,
                                   env=self.env, stdin=subprocess.DEVNULL, stdout=log,
                                   stderr=subprocess.STDOUT)
        log.close()
        wanted = max(1, len([t for _, t in command.expected if t.strip() != "..."]))
        deadline = time.monotonic() + START_TIMEOUT
        printed = ""
        while time.monotonic() < deadline:
            with open(log_path, "rb") as f:
                printed = f.read().decode("utf-8", "replace")
            if printed.count("\n") >= wanted or process.poll() is not None:
                break
            time.sleep(0.05)
        complete = printed[: printed.rfind("\n") + 1]
        if ports:
            m = SERVING.search(complete)
            if not m:
                self.fault(block, command, "it did not say where it serves within "
                           f"{START_TIMEOUT} s; printed:\n    {printed}")
                self.kill(process)
                return None
            for shown in ports:
                ports[shown] = m.group(1)
        if process.poll() is not None:
            self.fault(block, command, f"ended at once with exit code {process.returncode}; "
                       f"printed:\n    {printed}")
            return None
        self.expect_output(block, command, complete, live, ports)
        return (process, command, words)

    def stop_background(self, block, background):
        if background is None:
            return
        process, command, _ = background
        process.send_signal(signal.SIGINT)
        try:
            code = process.wait(timeout=STOP_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.kill(process)
            self.fault(block, command, f"still running {STOP_TIMEOUT} s after SIGINT: killed")
            return
        if code != 0:
            self.fault(block, command, f"exit code {code} after SIGINT, expected 0")

    @staticmethod
    def kill(process):
        process.kill()
        process.wait()

    def run_mbpoll(self, block, command, text, words, comment, background, live):
        if not self.args.mbpoll:
            self.fault(block, command, "mbpoll is not installed (Debian package mbpoll)")
            return
        if background is None:
            self.fault(block, command, "no monitor runs in the background of this block")
            return
        served_with = set(background[2])
        needs = [o for o in re.findall(r"--[a-z][a-z-]*", comment) if o not in served_with]
        once = "-1" in words or mbpoll_writes(words)
        process = subprocess.Popen(["bash", "-c", "exec " + self.shell(text, words)], cwd=self.work,
                                   env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, start_new_session=True)
        try:
            out, _ = process.communicate(timeout=COMMAND_TIMEOUT if once else POLL_FOR)
            stopped = False
        except subprocess.TimeoutExpired:
            if once:
                self.kill(process)
                self.fault(block, command, f"still running after {COMMAND_TIMEOUT} s: killed")
                return
            process.send_signal(signal.SIGINT)
            try:
                out, _ = process.communicate(timeout=STOP_TIMEOUT)
            except subprocess.TimeoutExpired:
                self.kill(process)
                out = b""
            stopped = True
        printed = out.decode("utf-8", "replace")
        listing = "\n".join(f"    {t}" for t in printed.rstrip("\n").split("\n"))
        if needs:
            if process.returncode == 0 or stopped:
                self.fault(block, command, f"accepted, but the monitor runs without "
                           f"{', '.join(needs)}; printed:\n{listing}")
                return
        elif not once:
            if not stopped:
                self.fault(block, command, f"ended by itself with exit code {process.returncode} "
                           f"instead of polling; printed:\n{listing}")
                return
            if not re.search(r"^\[\d+\]:", printed, re.M):
                self.fault(block, command, f"read no value in {POLL_FOR} s; printed:\n{listing}")
                return
        elif process.returncode != 0:
            self.fault(block, command, f"exit code {process.returncode}, expected 0; "
                       f"printed:\n{listing}")
            return
        self.expect_output(block, command, printed, live)

    def check_window(self, block, command, words):
        if self.window_help is None:
            result = subprocess.run([self.args.window, "--help"], cwd=self.work, env=self.env,
                                    stdin=subprocess.DEVNULL, capture_output=True,
                                    timeout=COMMAND_TIMEOUT)
            self.window_help = (result.stdout + result.stderr).decode("utf-8", "replace")
        for word in words[1:]:
            if word.startswith("--"):
                name = word.split("=", 1)[0]
                if not re.search(rf"(?<![\w-]){re.escape(name)}(?![\w-])", self.window_help):
                    self.fault(block, command, f"{name} is not among the options that "
                               f"`kelvaneplus --help` lists")
        process = subprocess.Popen([self.args.window] + words[1:], cwd=self.work, env=self.env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT)
        try:
            out, _ = process.communicate(timeout=WINDOW_FOR)
            self.fault(block, command, f"the window program ended at once (exit code "
                       f"{process.returncode}); printed:\n    "
                       + out.decode("utf-8", "replace").rstrip("\n").replace("\n", "\n    "))
            return
        except subprocess.TimeoutExpired:
            pass
        process.terminate()
        try:
            process.communicate(timeout=STOP_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.kill(process)
            self.fault(block, command, f"the window program was still running {STOP_TIMEOUT} s "
                       "after SIGTERM: killed")
            return
        print(f"window line {block.path}:{command.line_no}: options in --help, started "
              f"offscreen and stopped (not compared)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--window", required=True)
    parser.add_argument("--fixture-writer", required=True)
    parser.add_argument("--mbpoll", default="")
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--self-test", action="store_true")
    parser.add_argument("readmes", nargs="+")
    args = parser.parse_args()

    for program in (args.cli, args.window, args.fixture_writer):
        if not os.path.isabs(program) or not os.access(program, os.X_OK):
            raise SystemExit(f"{program}: no built program at that absolute path")

    faults = Faults()
    blocks = []
    for readme in args.readmes:
        blocks += parse(readme, faults)
    started = time.monotonic()
    runner = Runner(args, faults)
    try:
        runner.write_fixture()
        for block in blocks:
            runner.run_block(block)
    finally:
        runner.close()
    print(f"{runner.ran} commands in {len(blocks)} blocks of {len(args.readmes)} README(s), "
          f"{len(runner.skipped)} block(s) skipped, {len(faults.items)} fault(s), "
          f"{time.monotonic() - started:.1f} s")

    if args.self_test:
        wanted = []
        for readme in args.readmes:
            with open(readme, encoding="utf-8") as f:
                wanted += [(readme, i) for i, line in enumerate(f.read().split("\n"), 1)
                           if line.startswith("$ ") and "# drift" in line]
        got = sorted({(path, line) for path, line, _ in faults.items})
        # A fault of an output line belongs to the command it is under.
        commands = {}
        for block in blocks:
            for command in block.commands:
                for line in [command.line_no] + [n for n, _ in command.expected]:
                    commands[(block.path, line)] = (block.path, command.line_no)
        got = sorted({commands.get(key, key) for key in got})
        if not wanted or got != sorted(wanted):
            print(f"self-test: faults at {got}, expected exactly at {sorted(wanted)}")
            return 1
        print("self-test: the check found exactly the drift it was given")
        return 0
    return 1 if faults.items else 0


if __name__ == "__main__":
    sys.exit(main())
