#!/usr/bin/env python3
"""scripts/run in a terminal, ended with Ctrl-C: zarq signs out, and nothing of the demo stays
behind: no process (the reference service, the update host) and no folder (the throw-away key,
the settings). Usage: run_interrupt_test.py SOURCE_DIR BUILD_DIR"""
import os
import pty
import select
import shutil
import sys
import tempfile
import time


def read_until(fd, wanted, seconds, seen):
    """Reads the terminal into `seen` until `wanted` is in it or `seconds` pass."""
    end = time.monotonic() + seconds
    while wanted not in seen and time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], 0.2)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:  # the terminal closed: everything on it has ended
                break
            if not chunk:
                break
            seen.extend(chunk)
    return wanted in seen


def processes_naming(text):
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                cmdline = f.read()
            with open(f"/proc/{pid}/stat", "rb") as f:
                zombie = f.read().rsplit(b")", 1)[1].split()[0] == b"Z"
        except OSError:
            continue
        if text.encode() in cmdline and not zombie:
            found.append(cmdline.replace(b"\0", b" ").decode(errors="replace"))
    return found


def main():
    source, build = sys.argv[1], sys.argv[2]
    scratch = tempfile.mkdtemp(prefix="zarq-run-test-")
    os.chmod(scratch, 0o700)
    os.mkdir(os.path.join(scratch, "home"))
    env = dict(os.environ, TMPDIR=scratch, HOME=os.path.join(scratch, "home"),
               ZARQ_BUILD_DIR=build, ZARQ_SKIP_BUILD="1")
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "ZARQ_RUNTIME_DIR", "XDG_CONFIG_HOME",
                 "XDG_CACHE_HOME"):
        env.pop(name, None)
    pid, fd = pty.fork()
    if pid == 0:  # the terminal's foreground job, as a shell would start it
        os.execve("/bin/sh", ["/bin/sh", os.path.join(source, "scripts/run"), "--headless"], env)
    seen = bytearray()
    problems = []
    if not read_until(fd, b"zarq: signed in: ", 120, seen):
        problems.append("zarq did not sign in")
    os.write(fd, b"\x03")  # Ctrl-C: the terminal signals its foreground process group
    read_until(fd, b"\0never\0", 60, seen)  # to the end of the output
    status = None
    end = time.monotonic() + 30
    while time.monotonic() < end:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        time.sleep(0.1)
    else:
        problems.append("scripts/run did not end within 90 s of Ctrl-C")
        os.kill(pid, 9)
    if b"zarq: signed out" not in seen:
        problems.append("zarq did not sign out")
    # Whatever the demo started named its folder, which lies in the scratch folder.
    time.sleep(0.5)
    left = processes_naming(scratch)
    if left:
        problems.append("still running: " + "; ".join(left))
    folders = sorted(set(os.listdir(scratch)) - {"home"})
    if folders:
        problems.append("left behind in the temporary folder: " + ", ".join(folders))
    for line in problems:
        print("FAIL:", line)
    if problems:
        print("--- what the terminal showed ---")
        print(seen.decode(errors="replace"))
    shutil.rmtree(scratch, ignore_errors=True)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
