"""Whole-program figures of telnet: screen throughput in a tmux pane against the raw stream,
start-up to connected against the system's telnet client, processor time while idle, peak memory.

Throughput: a loopback host sends a workload repeated to about 20 MB (then a marker line, then
stays connected) to telnet running in an 80x25 tmux pane; the time runs until the marker is on
the screen. The reference is socat printing the same bytes raw into the same kind of pane, so the
real terminal does all the work. Every workload runs three rounds, telnet and raw alternating
which goes first; the figures are the medians and the median of the rounds' ratios
(telnet time / raw time), beside telnet's user and system processor time until the marker (the
system part is mostly the trace file's writes).

Start-up: from starting the client in a terminal (a pseudo-terminal of 80x25) until the host
accepts its connection; rounds alternate between our telnet and the system's client, and the
ratio is the median of the rounds' ratios (a round's two runs see the same load).

Every file the run makes lives in one temporary folder, removed at the end.
"""
import fcntl
import os
import pty
import random
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402

BUILD = os.environ.get("HALYARD_BUILD_DIR", os.path.join(ROOT, "build", "bench"))
TELNET = os.path.join(BUILD, "app", "telnet", "telnet")
SYSTEM_TELNET = "/usr/bin/telnet"
# Back to plain text first, whatever state the workload left the terminal in: string terminator,
# cancel, shift in, whole screen as scrolling region, normal attributes.
MARK = b"\x1b\\\x18\x0f\x1b[r\x1b[m\r\nEND-OF-WORKLOAD-7f3a\r\n"
TARGET_BYTES = int(os.environ.get("BENCH_BYTES", str(20_000_000)))
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "3"))
STARTUP_ROUNDS = int(os.environ.get("BENCH_STARTUP_ROUNDS", "40"))


class Host:
    """socat on a free loopback port sending a file, then the marker, then holding the line."""

    def __init__(self, path, hold=120):
        self.port = harness.free_port()
        cmd = ["socat", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr" % self.port,
               "SYSTEM:cat '%s'; sleep %d" % (path, hold)]
        self.proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        harness.wait_listening(self.port)

    def stop(self):
        harness.stop_group(self.proc)


def quiet_port():
    """A free port below the ephemeral range, so no outgoing connection takes it meanwhile."""
    while True:
        port = random.randint(20000, 32000)
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
                return port
            except OSError:
                continue


def write_ini(workdir):
    with open(os.path.join(workdir, "HALYARD.INI"), "w") as f:
        f.write("[Port]\nPort=%d\n" % quiet_port())


def timed_pane(command, cwd, timeout=300):
    """Seconds until the marker is on the screen, and the program's processor time by then
    (user, system)."""
    start = time.monotonic()
    pane = harness.Tmux(command, cwd)
    try:
        while time.monotonic() - start < timeout:
            screen = pane.capture()
            if "END-OF-WORKLOAD-7f3a" in screen:
                elapsed = time.monotonic() - start
                try:
                    cpu = proc_cpu(pane.program_pids()[0])
                except (IndexError, FileNotFoundError):
                    cpu = (0.0, 0.0)
                return elapsed, cpu
            if os.path.exists(pane.exit_file) and os.path.getsize(pane.exit_file) > 0:
                raise RuntimeError("%s ended before the marker; screen:\n%s" % (command, screen))
            time.sleep(0.02)
        raise RuntimeError("%s: no marker after %d s" % (command, timeout))
    finally:
        pane.close()


def fresh_folder(workdir):
    """Each run starts as a first session does: truncating the last run's 90 MB trace would time
    the file system, not the session."""
    for name in ("debug.tel", "PRCAP.PRN", "IDENTD.LOG"):
        if os.path.exists(os.path.join(workdir, name)):
            os.remove(os.path.join(workdir, name))
    write_ini(workdir)


def one_run(kind, path, workdir):
    fresh_folder(workdir)
    host = Host(path)
    try:
        if kind == "telnet":
            cmd = "%s 127.0.0.1 %d" % (TELNET, host.port)
        else:
            cmd = "socat -u TCP:127.0.0.1:%d STDOUT" % host.port
        return timed_pane(cmd, workdir)
    finally:
        host.stop()


def throughput(workdir, files):
    print("throughput into an 80x25 tmux pane: medians of %d rounds" % ROUNDS)
    print("telnet's processor time until the marker: user and system (10 ms ticks)")
    print("%-24s %7s %9s %9s %7s %7s %7s" % ("workload", "MB", "telnet s", "raw s", "ratio", "user s", "sys s"))
    for name in files:
        path = os.path.join(workdir, name + ".marked")
        with open(os.path.join(workdir, name), "rb") as src:
            once = src.read()
        data = once * max(1, -(-TARGET_BYTES // len(once)))
        with open(path, "wb") as dst:
            dst.write(data + MARK)
        times = {"telnet": [], "raw": []}
        ratios = []
        cpu = []
        for r in range(ROUNDS):
            order = ("telnet", "raw") if r % 2 == 0 else ("raw", "telnet")
            run = {kind: one_run(kind, path, workdir) for kind in order}
            for kind in order:
                times[kind].append(run[kind][0])
            ratios.append(run["telnet"][0] / run["raw"][0])
            cpu.append(run["telnet"][1])
        os.remove(path)
        print("%-24s %7.1f %9.2f %9.2f %7.2f %7.2f %7.2f" % (
            name, len(data) / 1e6, statistics.median(times["telnet"]), statistics.median(times["raw"]),
            statistics.median(ratios), statistics.median(u for u, _ in cpu), statistics.median(k for _, k in cpu)))


def startup_once(argv, cwd):
    """Seconds from starting the client on a pseudo-terminal to the host accepting it."""
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(20)
    port = listener.getsockname()[1]
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    stop = threading.Event()

    def drain():  # the client's screen output must not fill the terminal's buffer
        while not stop.is_set():
            try:
                if not os.read(master, 65536):
                    return
            except OSError:
                return

    reader = threading.Thread(target=drain, daemon=True)
    reader.start()
    env = dict(os.environ, TERM="xterm-256color", LC_ALL="C.UTF-8", HALYARD_NAMESERVER="0.0.0.0")
    start = time.monotonic()
    proc = subprocess.Popen(argv + ["127.0.0.1", str(port)], cwd=cwd, env=env, stdin=slave, stdout=slave,
                            stderr=slave, start_new_session=True)
    try:
        conn, _ = listener.accept()
        elapsed = time.monotonic() - start
        conn.close()
    finally:
        listener.close()
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
        stop.set()
        os.close(slave)
        os.close(master)
        reader.join(timeout=2)
    return elapsed


def startup(workdir):
    if not os.access(SYSTEM_TELNET, os.X_OK):
        print("start-up: no system telnet client at %s (Debian package inetutils-telnet)" % SYSTEM_TELNET)
        return
    clients = {"telnet (ours)": [TELNET], "system telnet": [SYSTEM_TELNET]}
    times = {name: [] for name in clients}
    for r in range(STARTUP_ROUNDS):
        fresh_folder(workdir)
        names = list(clients) if r % 2 == 0 else list(reversed(list(clients)))
        for name in names:
            times[name].append(startup_once(clients[name], workdir))
    ours, system = (statistics.median(times[n]) for n in clients)
    ratio = statistics.median(a / b for a, b in zip(*(times[n] for n in clients)))
    print("start-up to connected, medians of %d rounds: ours %.2f ms, system telnet %.2f ms (median of the rounds' "
          "ratios %.2f)" % (STARTUP_ROUNDS, ours * 1e3, system * 1e3, ratio))


def proc_cpu(pid):
    """User and system processor seconds of the process so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    tick = os.sysconf("SC_CLK_TCK")
    return int(fields[11]) / tick, int(fields[12]) / tick


def peak_rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def idle(workdir, seconds=10):
    path = os.path.join(workdir, "idle.txt")
    with open(path, "wb") as f:
        f.write(b"idle host\r\n")
    host = Host(path, hold=seconds + 30)
    write_ini(workdir)
    pane = harness.Tmux("%s 127.0.0.1 %d" % (TELNET, host.port), workdir)
    try:
        pane.wait_for("idle host")
        pid = pane.program_pids()[0]
        before = sum(proc_cpu(pid))
        time.sleep(seconds)
        used = sum(proc_cpu(pid)) - before
        print("idle: %.3f s of processor time in %d s = %.2f %% of a core" % (used, seconds, 100 * used / seconds))
        print("peak resident memory: %.1f MB" % (peak_rss_kb(pid) / 1024))
    finally:
        pane.close()
        host.stop()


def main():
    workdir = tempfile.mkdtemp(prefix="telnet-bench-")
    try:
        write_ini(workdir)
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "data", "gen_workloads.py"), "--out", workdir],
                       check=True, stdout=subprocess.DEVNULL)
        files = sorted(f for f in os.listdir(workdir) if f[0] in "abcde" and f[1] == "_")
        only = os.environ.get("BENCH_ONLY")
        if only:
            files = [f for f in files if f[0] in only]
        throughput(workdir, files)
        startup(workdir)
        idle(workdir)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
