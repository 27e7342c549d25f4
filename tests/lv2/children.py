"""Child processes of the real-host tests that can never outlive them: each
in a process group of its own, killed by the kernel when the test ends, and
ended on every way out."""
import os
import signal
import subprocess
import time


def die_with_parent():
    """Run in the child: the kernel kills it when this script ends."""
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    os.setpgrp()


class Processes:
    """Children started in their own process groups, each ended on exit."""

    def __init__(self, env, logs):
        self.env, self.logs, self.children = env, logs, []

    def start(self, name, command, stdin=subprocess.DEVNULL):
        log = open(os.path.join(self.logs, f"{name}.log"), "wb")
        child = subprocess.Popen(command, env=self.env, stdin=stdin, stdout=log,
                                 stderr=subprocess.STDOUT, preexec_fn=die_with_parent)
        log.close()
        self.children.append((name, child))
        return child

    def run(self, command, timeout=10):
        return subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=timeout, preexec_fn=die_with_parent)

    def stop(self, child, grace_s=10):
        if child.poll() is None:
            if child.stdin:
                child.stdin.close()
            try:
                os.killpg(child.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                child.wait(grace_s)
            except subprocess.TimeoutExpired:
                os.killpg(child.pid, signal.SIGKILL)
                child.wait()

    def stop_all(self):
        for _, child in reversed(self.children):
            self.stop(child)

    def log(self, name):
        with open(os.path.join(self.logs, f"{name}.log"), errors="replace") as f:
            return f.read()


def wait_for(what, condition, timeout_s=15):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.1)
    raise RuntimeError(f"gave up waiting for {what} after {timeout_s} s")


def verdict(failures):
    """The exit code of a check: 0, or 1 after its failures, a line each."""
    if failures:
        print("\n".join(failures))
        return 1
    return 0
