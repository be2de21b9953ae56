"""Helpers for whole-program tests: free ports, the TELNET host behind socat, and tmux panes.

Every process a test starts is stopped by its PID (process group) when the test ends; tmux runs on
a socket of the test's own. Only the Python standard library is used (run with /usr/bin/python3).
"""
import fcntl
import os
import random
import shutil
import signal
import socket
import subprocess
import tempfile
import time

# How long a wait may take before the test fails. Only a failing test waits this long; it is
# generous so that a sanitizer build on a loaded 2-core machine still passes.
PATIENCE = 30.0

SOURCE_DIR = os.environ.get("HALYARD_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
BUILD_DIR = os.environ.get("HALYARD_BUILD_DIR", os.path.join(SOURCE_DIR, "build", "dev"))
TELNET = os.path.join(BUILD_DIR, "app", "telnet", "telnet")
FINGER = os.path.join(BUILD_DIR, "app", "finger", "finger")
TELNETD = os.path.join(SOURCE_DIR, ".cache", "telnetd", "usr", "sbin", "telnetd")


# Ports handed out by free_port are reserved by a lock on a file named after the port, held while
# the test's process lives, so that tests running at once never pick the same port.
PORT_LOCKS = os.path.join(tempfile.gettempdir(), "halyard-test-ports")
_reserved = []  # the locked files' descriptors, open until the process ends


def _reserve(port):
    fd = os.open(os.path.join(PORT_LOCKS, str(port)), os.O_CREAT | os.O_RDWR, 0o666)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        os.close(fd)
        return False
    _reserved.append(fd)
    return True


def free_port():
    """A port free for TCP and UDP now, picked at random below the kernel's range of local ports
    for outgoing connections (no connection made meanwhile can take it before the test's program
    binds it, as one can a port that bind to port 0 hands out) and reserved against other tests."""
    with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
        first_local = int(f.read().split()[0])
    os.makedirs(PORT_LOCKS, mode=0o1777, exist_ok=True)
    low, high = 10000, first_local - 1
    for _ in range(1000 if high > low else 0):
        port = random.randint(low, high)
        if not _reserve(port):
            continue
        try:
            for kind in (socket.SOCK_STREAM, socket.SOCK_DGRAM):
                with socket.socket(socket.AF_INET, kind) as s:
                    s.bind(("0.0.0.0", port))
            return port
        except OSError:
            continue  # in use: stays reserved, so this process does not try it again
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def stop_group(proc):
    """Stops a process started with start_new_session=True, and everything it started."""
    try:
        os.killpg(proc.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    proc.wait(timeout=PATIENCE)


class RefusedPort:
    """A loopback port that refuses connections for as long as the object lives: bound (without
    SO_REUSEADDR, so no other program can take it meanwhile) but not listening."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self.port

    def __exit__(self, *exc):
        self.close()


def wait_until(condition, what, timeout=PATIENCE, interval=0.05):
    """Polls condition() until it returns a true value, which is returned; fails with `what`
    (a text, or a function giving one) after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError("timed out waiting for %s" % (what() if callable(what) else what))
        time.sleep(interval)


def wait_listening(port, timeout=PATIENCE):
    """Waits until 127.0.0.1:port listens (read from /proc/net/tcp)."""
    needle = ":%04X 00000000:0000 0A" % port
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with open("/proc/net/tcp") as f:
            if needle in f.read():
                return
        time.sleep(0.02)
    raise TimeoutError("nothing listens on port %d" % port)


class TelnetHost:
    """inetutils telnetd behind socat on 127.0.0.1, running `program` for each connection."""

    def __init__(self, program, port=None):
        self.port = port or free_port()
        self.log = tempfile.NamedTemporaryFile(prefix="telnethost-", suffix=".log", delete=False)
        cmd = ["socat", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr,fork" % self.port,
               "EXEC:%s -h -E %s,nofork" % (TELNETD, program)]
        self.proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
                                     start_new_session=True)
        wait_listening(self.port)

    def stop(self):
        stop_group(self.proc)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def _ended(pid):
    """The process has gone or is a zombie."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except FileNotFoundError:
        return True


class Tmux:
    """One tmux server on a socket of its own with one pane running `command`."""

    def __init__(self, command, cwd, width=80, height=25, env=None):
        self.socket = "halyard-%d-%d" % (os.getpid(), int(time.monotonic() * 1e6))
        self.cwd = cwd
        full_env = dict(os.environ)
        full_env.update(env or {})
        full_env.setdefault("LANG", "C.UTF-8")
        full_env["LC_ALL"] = "C.UTF-8"
        full_env["TERM"] = "xterm-256color"
        self.exit_file = os.path.join(cwd, ".exit-code")
        if os.path.exists(self.exit_file):
            os.remove(self.exit_file)  # left by an earlier pane in the same folder
        wrapped = "%s; echo $? > %s; sleep 600" % (command, self.exit_file)
        subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", "new-session", "-d", "-s", "t",
                        "-x", str(width), "-y", str(height), "-c", cwd, wrapped],
                       check=True, env=full_env, stdin=subprocess.DEVNULL)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket] + list(args), capture_output=True, text=True,
                              stdin=subprocess.DEVNULL)

    def send(self, *keys):
        self.tmux("send-keys", "-t", "t", *keys)

    def type(self, text):
        self.tmux("send-keys", "-t", "t", "-l", text)

    def capture(self, colours=False):
        args = ["capture-pane", "-t", "t", "-p"]
        if colours:
            args.append("-e")
        return self.tmux(*args).stdout

    def wait_for(self, text, timeout=PATIENCE, colours=False):
        deadline = time.monotonic() + timeout
        screen = ""
        while time.monotonic() < deadline:
            screen = self.capture(colours)
            if text in screen:
                return screen
            time.sleep(0.05)
        raise AssertionError("timed out waiting for %r; screen:\n%s" % (text, screen))

    def wait_gone(self, text, timeout=PATIENCE):
        """Waits until the screen no longer shows the text."""
        wait_until(lambda: text not in self.capture(), lambda: "%r to go; screen:\n%s" % (text, self.capture()),
                   timeout)

    def wait_exit(self, timeout=PATIENCE):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if os.path.exists(self.exit_file):
                with open(self.exit_file) as f:
                    content = f.read().strip()
                if content:
                    return int(content)
            time.sleep(0.05)
        raise AssertionError("program did not end; screen:\n%s" % self.capture())

    def program_pids(self):
        """The PIDs of the wrapper shell's children: the program, or its sleep once it has ended."""
        shell = self.tmux("display-message", "-p", "-t", "t", "#{pane_pid}").stdout.strip()
        if not shell.isdigit():
            return []
        try:
            with open("/proc/%s/task/%s/children" % (shell, shell)) as f:
                return [int(pid) for pid in f.read().split()]
        except FileNotFoundError:
            return []

    def end_program(self):
        """Ends what the pane runs with SIGHUP, as a closing terminal would, and waits until it
        has gone (SIGKILL after PATIENCE)."""
        pids = self.program_pids()
        deadline = time.monotonic() + PATIENCE
        sig = signal.SIGHUP
        while pids:
            for pid in pids:
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass
            sig = 0  # only looks from here on, until the deadline
            time.sleep(0.02)
            pids = [pid for pid in pids if not _ended(pid)]
            if time.monotonic() >= deadline:
                sig = signal.SIGKILL

    def close(self):
        # The program ends before the server does. Killed by the pane's hang-up, it would get a
        # SIGCONT from its exiting shell while it may be ending already; a sanitizer build's leak
        # check at exit then never ends (the SIGCONT cancels the SIGSTOP it stops the threads with).
        self.end_program()
        self.tmux("kill-server")
        # The server leaves its socket file behind when it is killed.
        folder = os.path.join(os.environ.get("TMUX_TMPDIR", "/tmp"), "tmux-%d" % os.getuid())
        try:
            os.remove(os.path.join(folder, self.socket))
        except FileNotFoundError:
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def udp_bound(port):
    needle = ":%04X 00000000:0000 07" % port
    with open("/proc/net/udp") as f:
        return needle in f.read()


class Nsd:
    """NSD answering one zone on 127.0.0.1 and a free port, in a folder of its own."""

    def __init__(self, zone_name, zone_file, timeout=PATIENCE):
        self.port = free_port()
        self.dir = tempfile.mkdtemp(prefix="nsd-")
        conf = os.path.join(self.dir, "nsd.conf")
        with open(conf, "w") as f:
            f.write("server:\n  ip-address: 127.0.0.1@%d\n" % self.port)
            for key, name in (("pidfile", "nsd.pid"), ("zonelistfile", "zone.list"),
                              ("xfrdfile", "xfrd.state"), ("logfile", "nsd.log")):
                f.write('  %s: "%s"\n' % (key, os.path.join(self.dir, name)))
            f.write('  xfrdir: "%s"\n  database: ""\n  username: ""\n  chroot: ""\n  verbosity: 0\n' % self.dir)
            f.write("remote-control:\n  control-enable: no\n")
            f.write('zone:\n  name: %s\n  zonefile: "%s"\n' % (zone_name, zone_file))
        self.proc = subprocess.Popen(["/usr/sbin/nsd", "-d", "-c", conf], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     start_new_session=True)
        deadline = time.monotonic() + timeout
        while not udp_bound(self.port):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                self.stop()
                raise RuntimeError("nsd did not start on port %d" % self.port)
            time.sleep(0.02)

    def stop(self):
        stop_group(self.proc)
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
