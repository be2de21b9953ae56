"""Whole-program figures of telnet: screen throughput in a tmux pane against the raw stream,
processor time while idle, peak memory.

Throughput: a loopback host sends a workload (then a marker line, then stays connected) to telnet
running in an 80x25 tmux pane; the time runs until the marker is on the screen. The reference is
socat printing the same bytes raw into the same kind of pane, so the real terminal does all the
work. Ratio = telnet time / raw time (goal: at most 1.0).
"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402

BUILD = os.environ.get("HALYARD_BUILD_DIR", os.path.join(ROOT, "build", "bench"))
TELNET = os.path.join(BUILD, "app", "telnet", "telnet")
MARK = b"\r\n\x1b[mEND-OF-WORKLOAD-7f3a\r\n"
# Each workload is sent this many times over, so the transfer outweighs starting the programs.
REPEAT = int(os.environ.get("BENCH_REPEAT", "4"))


class Host:
    """socat on a free loopback port sending a file, then the marker, then holding the line."""

    def __init__(self, path, hold=60):
        self.port = harness.free_port()
        cmd = ["socat", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr" % self.port,
               "SYSTEM:cat '%s'; sleep %d" % (path, hold)]
        self.proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        harness.wait_listening(self.port)

    def stop(self):
        try:
            os.killpg(self.proc.pid, 15)
        except ProcessLookupError:
            pass
        self.proc.wait()


def timed_pane(command, cwd, timeout=300):
    start = time.monotonic()
    pane = harness.Tmux(command, cwd)
    try:
        pane.wait_for("END-OF-WORKLOAD-7f3a", timeout=timeout)
        return time.monotonic() - start
    finally:
        pane.close()


def throughput(workdir, files):
    print("%-24s %9s %9s %9s %7s" % ("workload", "MB", "telnet s", "raw s", "ratio"))
    for name in files:
        path = os.path.join(workdir, name + ".marked")
        with open(os.path.join(workdir, name), "rb") as src, open(path, "wb") as dst:
            data = src.read() * REPEAT
            dst.write(data + MARK)
        results = {}
        for kind in ("telnet", "raw"):
            host = Host(path)
            try:
                if kind == "telnet":
                    cmd = "%s 127.0.0.1 %d" % (TELNET, host.port)
                else:
                    cmd = "socat -u TCP:127.0.0.1:%d STDOUT" % host.port
                results[kind] = timed_pane(cmd, workdir)
            finally:
                host.stop()
        print("%-24s %9.1f %9.2f %9.2f %7.2f" % (name, len(data) / 1e6, results["telnet"], results["raw"],
                                                  results["telnet"] / results["raw"]))


def proc_times(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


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
    pane = harness.Tmux("%s 127.0.0.1 %d" % (TELNET, host.port), workdir)
    try:
        pane.wait_for("idle host")
        pid = int(subprocess.run(["pgrep", "-n", "-f", "%s 127.0.0.1 %d" % (TELNET, host.port)],
                                 capture_output=True, text=True).stdout.split()[0])
        before = proc_times(pid)
        time.sleep(seconds)
        used = proc_times(pid) - before
        print("idle: %.3f s of processor time in %d s = %.2f %% of a core" % (used, seconds, 100 * used / seconds))
        print("peak resident memory: %.1f MB" % (peak_rss_kb(pid) / 1024))
    finally:
        pane.close()
        host.stop()


def main():
    workdir = tempfile.mkdtemp(prefix="telnet-bench-")
    with open(os.path.join(workdir, "HALYARD.INI"), "w") as f:
        f.write("[Port]\nPort=%d\n" % harness.free_port())
    subprocess.run([sys.executable, os.path.join(ROOT, "bench", "data", "gen_workloads.py"), "--out", workdir,
                    "--only", "a,b,c,d"], check=True, stdout=subprocess.DEVNULL)
    files = sorted(f for f in os.listdir(workdir) if f[0] in "abcd" and not f.endswith(".marked")
                   and f != "c_fullscreen_synth.vt")
    throughput(workdir, files)
    idle(workdir)


if __name__ == "__main__":
    main()
