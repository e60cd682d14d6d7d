#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs a program on a pseudo-terminal, as a person at a terminal would.

usage: pty_run.py [--answer TEXT]... [--columns N] [--stderr-file PATH] [--timeout S]
                  -- PROGRAM [ARGUMENT]...

The program's standard input and standard error are the terminal (standard error goes to
PATH instead with --stderr-file); its standard output goes to this script's standard error.
Each time "(y/n)" appears on the terminal the next answer is typed, with Enter; when no answer
is left, Ctrl-D. What the terminal showed is written to this script's standard output, and its
exit status is the program's: 124 when the program had to be killed after the time-out.
"""

import argparse
import fcntl
import os
import pty
import select
import signal
import struct
import sys
import termios
import time

PROMPT = b"(y/n)"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--answer", action="append", default=[])
    parser.add_argument("--columns", type=int, default=80)
    parser.add_argument("--stderr-file")
    parser.add_argument("--timeout", type=float, default=60.0)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    command = options.command[1:] if options.command[:1] == ["--"] else options.command
    if not command:
        parser.error("no program to run")

    output = os.dup(2)
    pid, terminal = pty.fork()
    if pid == 0:
        try:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, options.columns, 0, 0))
            os.dup2(output, 1)
            if options.stderr_file:
                log = os.open(options.stderr_file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
                os.dup2(log, 2)
            os.execvp(command[0], command)
        finally:
            os._exit(127)

    answers = [answer.encode() + b"\n" for answer in options.answer]
    shown = b""
    prompts = 0
    deadline = time.monotonic() + options.timeout
    timed_out = True
    # Bounded in time, and in rounds in case the clock misbehaves.
    for _ in range(int(options.timeout * 100) + 100):
        if time.monotonic() >= deadline:
            break
        ready, _, _ = select.select([terminal], [], [], 0.05)
        if not ready:
            continue
        try:
            data = os.read(terminal, 65536)
        except OSError:  # EIO: every program on the terminal has closed it
            data = b""
        if not data:
            timed_out = False
            break
        shown += data
        while prompts < shown.count(PROMPT):
            prompts += 1
            os.write(terminal, answers.pop(0) if answers else b"\x04")

    if timed_out:
        os.kill(pid, signal.SIGKILL)
    _, status = os.waitpid(pid, 0)
    sys.stdout.buffer.write(shown)
    sys.stdout.flush()
    sys.exit(124 if timed_out else os.waitstatus_to_exitcode(status))


if __name__ == "__main__":
    main()
