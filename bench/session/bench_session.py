"""Session-loop benchmarks of telnet in a tmux pane (80 x 25) against a loopback host:

paste: 1000 characters pasted into the pane, timed from the paste until the host has all of
       them (median of several rounds; the goal is under 100 ms).
idle:  an idle session over a while (30 s unless HALYARD_IDLE_SECONDS says otherwise): processor
       time as a share of one core, and voluntary and involuntary context switches per second
       (the wake-ups; the goal is at most 2 a second and under 0.05 % of a core).

Run with HALYARD_BUILD_DIR naming the build whose telnet is measured (scripts/bench sets it).
"""
import os
import socket
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
from harness import TELNET, Tmux  # noqa: E402
from telnet_e2e import Run  # noqa: E402

PASTE = 1000
ROUNDS = 7


class Host:
    """Accepts telnet, says "ready" and records when the pasted characters have arrived."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.received = 0
        self.goal = None
        self.reached = threading.Event()
        self.done_at = None
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def expect(self, count):
        self.received = 0
        self.goal = count
        self.reached.clear()

    def _serve(self):
        self.listener.settimeout(30)
        connection, _ = self.listener.accept()
        self.connection = connection
        connection.sendall(b"ready\r\n")
        while True:
            chunk = connection.recv(65536)
            if not chunk:
                return
            self.received += chunk.count(b"x")
            if self.goal is not None and self.received >= self.goal and not self.reached.is_set():
                self.done_at = time.monotonic()
                self.reached.set()


def telnet_pid(pane):
    shell = int(pane.tmux("display", "-p", "-t", "t", "#{pane_pid}").stdout.strip())
    with open("/proc/%d/task/%d/children" % (shell, shell)) as f:
        for pid in f.read().split():
            with open("/proc/%s/comm" % pid) as c:
                if c.read().strip() == "telnet":
                    return int(pid)
    raise RuntimeError("no telnet process in the pane")


def sample(pid):
    with open("/proc/%d/schedstat" % pid) as f:
        runtime_ns = int(f.read().split()[0])
    switches = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                key, value = line.split(":")
                switches[key] = int(value)
    return time.monotonic(), runtime_ns, switches["voluntary_ctxt_switches"], switches["nonvoluntary_ctxt_switches"]


def main():
    idle_seconds = float(os.environ.get("HALYARD_IDLE_SECONDS", "30"))
    run = Run()
    host = Host()
    with Tmux("%s 127.0.0.1 %d" % (TELNET, host.port), run.dir, env={"HALYARD_NAMESERVER": "0.0.0.0"}) as pane:
        pane.wait_for("ready")
        time.sleep(1)
        times = []
        for _ in range(ROUNDS):
            host.expect(PASTE)
            pane.tmux("set-buffer", "-b", "paste", "x" * PASTE)
            start = time.monotonic()
            pane.tmux("paste-buffer", "-b", "paste", "-t", "t")
            if not host.reached.wait(60):
                raise RuntimeError("the host got only %d of %d characters" % (host.received, PASTE))
            times.append((host.done_at - start) * 1000)
            time.sleep(0.5)
        print("paste: %d characters reach the host in %.1f ms (median of %d; min %.1f, max %.1f)"
              % (PASTE, statistics.median(times), ROUNDS, min(times), max(times)))

        pid = telnet_pid(pane)
        time.sleep(2)
        t0, cpu0, vol0, invol0 = sample(pid)
        time.sleep(idle_seconds)
        t1, cpu1, vol1, invol1 = sample(pid)
        span = t1 - t0
        print("idle: %.3f %% of a core over %.0f s; %.2f voluntary and %.2f involuntary context switches/s"
              % ((cpu1 - cpu0) / 1e9 / span * 100, span, (vol1 - vol0) / span, (invol1 - invol0) / span))
        pane.send("M-x")
        pane.wait_exit()
    run.cleanup()


if __name__ == "__main__":
    main()
