"""Whole-program tests of telnet against hosts and terminals that used to break it: a host that
resets, several IDENT clients at once, an ordinary user, terminals of several sizes, a terminal
without cursor addressing, the screen left at exit, and the bytes a typed line puts on the wire.

Run one case: /usr/bin/python3 telnet_faults_e2e.py CASE (ctest registers every case on its own).
"""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import PATIENCE, TELNET, RefusedPort, Tmux, wait_until  # noqa: E402
from telnet_e2e import Run, piped  # noqa: E402


class LoopbackHost:
    """A TCP host on 127.0.0.1 whose conversation is the function `talk(connection)`, run in a
    thread for the first client. `received` collects what the client sent while talk ran."""

    def __init__(self, talk, receive_buffer=None):
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if receive_buffer:
            self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.peer = None
        self.error = None
        self.thread = threading.Thread(target=self._serve, args=(talk,), daemon=True)
        self.thread.start()

    def _serve(self, talk):
        try:
            self.listener.settimeout(2 * PATIENCE)
            connection, self.peer = self.listener.accept()
            with connection:
                talk(connection)
        except Exception as e:  # reported by the test's own assertions
            self.error = e

    def close(self):
        self.thread.join(timeout=2 * PATIENCE)
        self.listener.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def reset(connection):
    """Closes with a reset (RST) instead of FIN."""
    connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
    connection.close()


def case_host_reset_after_unread_answers():
    """A host asks for a few kilobytes of cursor reports, never reads the answers (so they pile up
    unsent) and resets: telnet still shows what it received before the reset, and ends."""
    def talk(connection):
        connection.sendall(b"reset-host-start\r\n" + b"\x1b[6n" * 1500)
        time.sleep(1.0)
        connection.sendall(b"last words before the reset\r\n")
        time.sleep(0.5)
        reset(connection)

    run = Run()
    with LoopbackHost(talk, receive_buffer=2048) as host:
        code, out = piped(run, host)
    assert host.error is None, host.error
    assert "last words before the reset" in out, out[-600:]
    assert code is not None and code >= 0, (code, out[-600:])  # ended by itself, not killed
    run.cleanup()


def case_ordinary_user_without_port_113():
    """An ordinary user cannot bind port 113: without a Port setting telnet goes on without the
    IDENT server and says why; with Port=113 set it still ends with 113."""
    folder = tempfile.mkdtemp(prefix="telnet-user-")
    os.chmod(folder, 0o777)
    as_nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", TELNET]
    env = dict(os.environ, HALYARD_NAMESERVER="0.0.0.0")
    refused = RefusedPort()
    port = refused.port
    result = subprocess.run(as_nobody + ["127.0.0.1", str(port)], cwd=folder, env=env, capture_output=True,
                            stdin=subprocess.DEVNULL, timeout=2 * PATIENCE)
    out = result.stdout.decode("latin-1")
    off = "IDENT server off: port 113 cannot be bound (root only, or in use); set Port in section [Port] of HALYARD.INI to run it\n"
    assert result.returncode == 1, (result.returncode, out)  # the connection was tried: nothing listens
    assert out.count(off) == 1 and out.index(off) < out.index("Attempting to connect to 127.0.0.1:%d" % port), out
    assert "[ERROR" not in out, out  # the failed trial listen leaves no error lines behind
    with open(os.path.join(folder, "IDENTD.LOG")) as f:
        assert f.read() == off
    with open(os.path.join(folder, "HALYARD.INI"), "w") as f:
        f.write("[Port]\nPort=113\n")
    result = subprocess.run(as_nobody + ["127.0.0.1", str(port)], cwd=folder, env=env, capture_output=True,
                            stdin=subprocess.DEVNULL, timeout=2 * PATIENCE)
    refused.close()
    out = result.stdout.decode("latin-1")
    assert result.returncode == 113, (result.returncode, out)
    assert "Error initializing NTCPDRV to listen on port 113\n" in out and "Attempting" not in out, out
    shutil.rmtree(folder, ignore_errors=True)


def case_typed_line_on_the_wire():
    """What a typed line puts on the wire, on a host that negotiates nothing (so binary is off):
    Enter as CR NUL, a typed byte 255 as IAC IAC; and the connection's real local address."""
    got = bytearray()
    wanted = b"ab\r\x00\xff\xff"

    def talk(connection):
        connection.sendall(b"type now\r\n")
        connection.settimeout(PATIENCE)
        while not got.endswith(wanted):
            chunk = connection.recv(100)
            if not chunk:
                break
            got.extend(chunk)
        connection.sendall(b"line received\r\n")

    run = Run()
    with LoopbackHost(talk) as host:
        # In the C locale the pipe's byte 255 is a key of its own (not part of a UTF-8 character).
        code, out = piped(run, host, keys_after=b"ab\r\xff", trigger=b"type now", env={"LC_ALL": "C"})
    assert host.error is None, host.error
    assert bytes(got) == wanted, bytes(got)
    assert "Connection Established from our 127.0.0.1:%d\n" % host.peer[1] in out, out
    assert "line received" in out and code == 0, (code, out)
    run.cleanup()


def case_last_screen_kept_at_exit():
    """After telnet ends, an 80 x 25 terminal still shows the session's last screen (without the
    status line) and the closing lines: a host's goodbye, and a refused connection."""
    def talk(connection):
        connection.sendall(b"".join(b"host line %d\r\n" % i for i in range(1, 16)) + b"goodbye from the host\r\n")
        time.sleep(0.5)

    def ends(screen, lines):
        at = 0
        for line in lines:
            at = screen.find(line, at)
            assert at >= 0, (line, screen)
        assert "ScrFF" not in screen and "Rgn" not in screen, screen  # no status line

    run = Run()
    with LoopbackHost(talk) as host, run.pane("127.0.0.1 %d" % host.port) as t:
        assert t.wait_exit() == 0
        screen = t.capture()
        ends(screen, ["host line 15", "goodbye from the host", "Session Closed", "Exiting"])
    with RefusedPort() as port, run.pane("127.0.0.1 %d" % port) as t:
        assert t.wait_exit() == 1
        screen = t.capture()
        ends(screen, ["Attempting to connect to 127.0.0.1:%d" % port, "No Response from 127.0.0.1"])
    run.cleanup()


def status_rows(screen):
    """Indexes of the rows that hold the status line's mode letters."""
    return [i for i, row in enumerate(screen.split("\n")) if re.match(r"^[Ww][Aa][Ee][Cc][Pp][Rr] (LF|lf) 04", row)]


def wait_status_row(pane, row, timeout=PATIENCE):
    deadline = time.monotonic() + timeout
    screen = ""
    while time.monotonic() < deadline:
        screen = pane.capture()
        if status_rows(screen) == [row]:
            return screen
        time.sleep(0.05)
    raise AssertionError("status line not (only) on row %d:\n%s" % (row + 1, screen))


def case_terminal_sizes():
    """The status line is on the terminal's bottom row whatever its size, also after a resize
    and after text that scrolls the window; a terminal smaller than the 80 x 24 window shows its
    part of it, the window's last line above the status line."""
    def talk(connection):
        connection.sendall(b"size test ready\r\n" + b"".join(b"row %02d\r\n" % i for i in range(2, 24)))
        connection.settimeout(2 * PATIENCE)
        try:
            connection.recv(10)
            connection.sendall(b"".join(b"more %02d\r\n" % i for i in range(1, 41)) + b"last$ ")
            connection.recv(10)
        except OSError:
            pass

    for width, height in ((80, 24), (80, 25), (132, 50), (40, 12)):
        run = Run()
        with LoopbackHost(talk) as host, Tmux("%s 127.0.0.1 %d" % (TELNET, host.port), run.dir, width=width, height=height,
                                             env={"HALYARD_NAMESERVER": "0.0.0.0"}) as pane:
            pane.wait_for("row 23")
            screen = wait_status_row(pane, height - 1)
            if height > 24:
                assert "size test ready" in screen, screen  # the whole window is above the status line
            if (width, height) == (80, 25):
                pane.tmux("resize-window", "-t", "t", "-x", "100", "-y", "30")
                height = 30
                wait_status_row(pane, height - 1)
            pane.type("x")
            pane.wait_for("last$")
            screen = wait_status_row(pane, height - 1)
            assert screen.split("\n")[min(24, height - 1) - 1].startswith("last$"), screen
            pane.type("y")
            pane.send("M-x")
            assert pane.wait_exit() == 0, (width, height)
        run.cleanup()


def case_prompt_open_through_a_resize():
    """A resize while the Ctrl+] prompt is open shows the prompt, with what is typed, on the new
    bottom row at once, without waiting for the next key."""
    def talk(connection):
        connection.sendall(b"prompt test ready\r\n")
        connection.settimeout(2 * PATIENCE)
        try:
            connection.recv(10)
        except OSError:
            pass

    run = Run()
    with LoopbackHost(talk) as host, Tmux("%s 127.0.0.1 %d" % (TELNET, host.port), run.dir, width=80, height=25,
                                         env={"HALYARD_NAMESERVER": "0.0.0.0"}) as pane:
        pane.wait_for("prompt test ready")
        wait_status_row(pane, 24)
        pane.send("C-]")
        pane.type("stat")
        pane.wait_for("telnet> stat_")
        pane.tmux("resize-window", "-t", "t", "-x", "100", "-y", "30")
        wait_until(lambda: (pane.capture().split("\n") + [""] * 30)[29].startswith("telnet> stat_"),
                   lambda: "the prompt on row 30; screen:\n%s" % pane.capture())
        assert "prompt test ready" in pane.capture()
        pane.send("Escape")
        wait_status_row(pane, 29)
        pane.send("M-x")
        assert pane.wait_exit() == 0
    run.cleanup()


def case_terminal_without_cursor_addressing():
    """A terminal that cannot place the cursor (TERM=dumb) or whose type is unknown gets line
    mode with one line saying why: the host's text shows, typed lines reach it."""
    def talk(connection):
        connection.sendall(b"line mode host says hello\r\n")
        connection.settimeout(PATIENCE)
        line = b""
        while not line.endswith((b"\n", b"\r")):
            chunk = connection.recv(100)
            if not chunk:
                return
            line += chunk
        connection.sendall(b"host got " + line.strip() + b"\r\n")
        time.sleep(0.3)

    for term, why in (("dumb", "Line mode: the terminal (TERM=dumb) cannot place the cursor"),
                      ("no-such-terminal", "Line mode: the terminal type (TERM=no-such-terminal) is not known here")):
        run = Run()
        with LoopbackHost(talk) as host, Tmux("env TERM=%s %s 127.0.0.1 %d" % (term, TELNET, host.port), run.dir,
                                             env={"HALYARD_NAMESERVER": "0.0.0.0"}) as pane:
            pane.wait_for("line mode host says hello")
            pane.type("abc")
            pane.send("Enter")
            assert pane.wait_exit() == 0, pane.capture()
            screen = pane.capture()
            assert screen.count(why) == 1, screen
            assert screen.index(why) < screen.index("line mode host says hello") < screen.index("host got abc"), screen
        run.cleanup()


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    names = sys.argv[1:] or sorted(CASES)
    for name in names:
        CASES[name]()
        print("ok", name)
