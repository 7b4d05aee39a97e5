#!/usr/bin/env python3
"""in_pty.py ACTION READY CMD...: runs CMD as a user's terminal runs it (the session leader of a
pseudo-terminal of its own, in its foreground), waits until the shell line READY succeeds (a bound of
120 s), then acts on the terminal: "ctrl-c" types Ctrl-C, "hangup" closes the terminal as a closed
terminal window does. Prints what CMD wrote and ends with its exit status (128 + N for signal N).
"""
import os
import pty
import select
import subprocess
import sys
import time


def main():
    action, ready, command = sys.argv[1], sys.argv[2], sys.argv[3:]
    pid, master = pty.fork()
    if pid == 0:
        os.execvp(command[0], command)
    output = bytearray()
    deadline = time.monotonic() + 120
    acted = False
    while True:
        readable, _, _ = select.select([master], [], [], 0.1) if master >= 0 else ([], [], [])
        if readable:
            try:
                data = os.read(master, 65536)
            except OSError:
                data = b""
            if not data:
                os.close(master)
                master = -1
            output += data
        if not acted and (subprocess.run(ready, shell=True, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL).returncode == 0
                          or time.monotonic() > deadline):
            acted = True
            if action == "ctrl-c":
                os.write(master, b"\x03")
            elif master >= 0:
                os.close(master)
                master = -1
        done, status = os.waitpid(pid, os.WNOHANG)
        if done == pid:
            break
        if master < 0:
            time.sleep(0.1)
    while master >= 0:
        try:
            data = os.read(master, 65536)
        except OSError:
            break
        if not data:
            break
        output += data
    sys.stdout.write(output.decode(errors="replace"))
    return os.waitstatus_to_exitcode(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status)


if __name__ == "__main__":
    sys.exit(main())
