"""Whole-program tests of telnet in tmux against the real TELNET host (telnetd behind socat).

Run one case: /usr/bin/python3 telnet_e2e.py CASE (ctest registers every case on its own).
"""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (PATIENCE, TELNET, Nsd, RefusedPort, TelnetHost, Tmux, free_port, stop_group,  # noqa: E402
                     wait_listening, wait_until)

HOSTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hosts")


class Run:
    """A working folder with a HALYARD.INI whose IDENT port is free and above 1023."""

    def __init__(self, ident_port=None, extra_ini=""):
        self.dir = tempfile.mkdtemp(prefix="telnet-e2e-")
        self.ident_port = ident_port or free_port()
        with open(os.path.join(self.dir, "HALYARD.INI"), "w") as f:
            f.write("[Port]\nPort=%d\n%s" % (self.ident_port, extra_ini))

    def path(self, name):
        return os.path.join(self.dir, name)

    def pane(self, args, env=None):
        environment = {"HALYARD_NAMESERVER": "0.0.0.0"}
        environment.update(env or {})
        return Tmux("%s %s" % (TELNET, args), self.dir, env=environment)

    def run_plain(self, args, env=None, timeout=2 * PATIENCE):
        environment = dict(os.environ)
        environment["HALYARD_NAMESERVER"] = "0.0.0.0"
        environment.update(env or {})
        return subprocess.run([TELNET] + args, cwd=self.dir, env=environment, capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=timeout)

    def cleanup(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def status_row(screen):
    rows = screen.split("\n")
    return rows[24] if len(rows) > 24 else ""


def wait_status_start(t, start):
    """Waits until the status line begins with the text; returns the line."""
    def row():
        line = status_row(t.capture())
        return line if line.startswith(start) else None
    return wait_until(row, lambda: "status line %r: %r" % (start, status_row(t.capture())))


def case_banner_and_typing():
    run = Run()
    with TelnetHost(os.path.join(HOSTS, "echo_host.sh")) as host, run.pane("127.0.0.1 %d" % host.port) as t:
        t.wait_for("hello from host TERM=vt102")  # our terminal type reached the host program
        t.type("ping")
        t.send("Enter")
        screen = t.wait_for("got: ping")
        assert screen.count("ping") == 2, screen  # the pty echoes once; our local echo is off
        t.type("bye")
        t.send("Enter")
        assert t.wait_exit() == 0
        assert "Exiting" in t.capture()
    run.cleanup()


def case_banner_lines():
    run = Run()
    # The banner goes to standard output before the screen takes over: check it with a refused
    # port, which ends before the screen is set up.
    with RefusedPort() as port:
        result = run.run_plain(["127.0.0.1", str(port)])
    out = result.stdout.decode("latin-1")
    assert "   With IDENTD server" in out, out
    assert "Attempting to connect to 127.0.0.1:%d" % port in out, out
    assert "No Response from 127.0.0.1" in out, out
    assert result.returncode == 1, result.returncode
    run.cleanup()


def case_password_not_echoed():
    run = Run()
    with TelnetHost(os.path.join(HOSTS, "password_host.sh")) as host, run.pane("127.0.0.1 %d" % host.port) as t:
        t.wait_for("Password:")  # the host prompts once its terminal's echo is off
        wait_status_letter(t, 2, "e")  # the host's WILL ECHO turned local echo off
        t.type("sekrit")
        t.send("Enter")
        screen = t.wait_for("length=6")
        assert "sekrit" not in screen, screen
        t.send("M-x")
        assert t.wait_exit() == 0
    run.cleanup()


def case_status_line_and_local_commands():
    run = Run()
    with TelnetHost(os.path.join(HOSTS, "echo_host.sh")) as host, run.pane("127.0.0.1 %d" % host.port) as t:
        t.wait_for("hello from host")
        # The host's WILL ECHO turns local echo off (letter e); wrap is off by default; ESTABLISHED.
        row = wait_status_start(t, "waecpr lf 04")
        assert row[28:29] == "|" and '"' in row[29:31], repr(row)  # the message field
        t.send("M-e")
        wait_status_letter(t, 2, "E")
        t.send("M-c")  # emulator reset: local echo off again, and the status line comes back
        wait_status_start(t, "wae")
        t.send("M-x")
        assert t.wait_exit() == 0
    run.cleanup()


def piped(run, host, keys_after=None, trigger=b"", timeout=2 * PATIENCE, env=None, address="127.0.0.1", port=None):
    """telnet with standard input and output on pipes (line mode): the whole transcript is text.
    Once `trigger` has appeared, `keys_after` is typed."""
    environment = dict(os.environ)
    environment["HALYARD_NAMESERVER"] = "0.0.0.0"
    environment.update(env or {})
    proc = subprocess.Popen([TELNET, address, port or str(host.port)], cwd=run.dir, env=environment,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    out = b""
    os.set_blocking(proc.stdout.fileno(), False)
    deadline = time.monotonic() + timeout
    sent = keys_after is None
    while time.monotonic() < deadline and proc.poll() is None:
        chunk = proc.stdout.read() or b""
        out += chunk
        if not sent and trigger in out:
            proc.stdin.write(keys_after)
            proc.stdin.flush()
            sent = True
        time.sleep(0.02)
    if proc.poll() is None:
        proc.kill()
    proc.wait()
    out += proc.stdout.read() or b""
    return proc.returncode, out.decode("latin-1")


def without_wait_marks(out):
    """The transcript without the "[WAIT]" marks a wait longer than a slice writes: how many
    there are depends on how fast the machine and the peer are."""
    return out.replace("[WAIT]", "")


def case_host_closes():
    run = Run()
    with TelnetHost(os.path.join(HOSTS, "fixed_host.sh")) as host:
        code, out = piped(run, host)
    assert code == 0, (code, out)
    assert re.search(r"fixed-end\r?\n(.|\n)*Session Closed\n", out), out
    run.cleanup()


def case_forced_exit():
    run = Run()
    with TelnetHost(os.path.join(HOSTS, "echo_host.sh")) as host:
        code, out = piped(run, host, keys_after=b"\x1bx", trigger=b"hello from host")
    assert code == 0, (code, out)
    assert "Connection Established from our " in out, out
    assert "[FORCED EXIT]\nSession Closed\n" in without_wait_marks(out), out
    run.cleanup()


def case_name_resolved_through_dns():
    run = Run()
    zone = os.path.join(os.path.dirname(os.path.abspath(__file__)), "telnet_names.zone")
    with Nsd("telnet.test", zone) as nsd, TelnetHost(os.path.join(HOSTS, "echo_host.sh")) as host:
        env = {"HALYARD_NAMESERVER": "127.0.0.1:%d" % nsd.port}
        code, out = piped(run, host, keys_after=b"\x1bx", trigger=b"hello from host", env=env,
                          address="host.telnet.test")
        assert code == 0, (code, out)
        assert "Resolving host.telnet.test\nAnswered by name server 127.0.0.1: 127.0.0.1\n" in without_wait_marks(out), out
        assert "Attempting to connect to 127.0.0.1:%d" % host.port in out, out
        # A name the server does not know: the lookup fails and the address is refused.
        result = run.run_plain(["nothere.telnet.test", "23"], env=env)
        out = result.stdout.decode("latin-1")
        assert result.returncode == 2, (result.returncode, out)
        assert 'DNS lookup failure\n\nInvalid Address was specified: "nothere.telnet.test"' in out, out
    run.cleanup()


def case_name_from_hosts_file():
    """A name in the hosts file is found there, before DNS (no name server answers here)."""
    run = Run()
    hosts = run.path("hosts")
    with open(hosts, "w") as f:
        f.write("::1 myhost.test\n127.0.0.1 myhost.test\n")
    with TelnetHost(os.path.join(HOSTS, "echo_host.sh")) as host:
        code, out = piped(run, host, keys_after=b"\x1bx", trigger=b"hello from host",
                          env={"HALYARD_HOSTS": hosts}, address="MyHost.test")
    assert code == 0, (code, out)
    assert "Resolving MyHost.test\nFound in %s: 127.0.0.1\n" % hosts in out, out
    assert "Attempting to connect to 127.0.0.1:%d" % host.port in out, out
    run.cleanup()


def case_port_by_name():
    """A port given by name is the services file's tcp port; an unknown name is a usage error."""
    run = Run()
    services = run.path("services")
    with TelnetHost(os.path.join(HOSTS, "echo_host.sh")) as host:
        with open(services, "w") as f:
            f.write("halyard-echo\t%d/udp\nhalyard-echo\t%d/tcp\techo-alias\n" % (host.port + 1, host.port))
        code, out = piped(run, host, keys_after=b"\x1bx", trigger=b"hello from host",
                          env={"HALYARD_SERVICES": services}, port="echo-alias")
    assert code == 0, (code, out)
    assert "Attempting to connect to 127.0.0.1:%d" % host.port in out, out
    result = run.run_plain(["127.0.0.1", "nosuchservice"], env={"HALYARD_SERVICES": services})
    out = result.stdout.decode("latin-1")
    assert result.returncode == 3, (result.returncode, out)
    assert '\nNo tcp service "nosuchservice" in %s\ntelnet address port\n' % services in out, out
    assert "Attempting" not in out, out
    run.cleanup()


def case_ident_beside_the_session():
    """While a session runs, the IDENT port answers a query and the log records it."""
    run = Run()
    with TelnetHost(os.path.join(HOSTS, "echo_host.sh")) as host, run.pane("127.0.0.1 %d" % host.port) as t:
        t.wait_for("hello from host")
        with socket.create_connection(("127.0.0.1", run.ident_port), timeout=10) as client:
            client.sendall(b"23, 79\r\n")
            reply = b""
            while not reply.endswith(b"\r\n"):
                chunk = client.recv(512)
                if not chunk:
                    break
                reply += chunk
        assert reply == b"23,79:USERID:MSDOS,US-ASCII:USERID\r\n", reply
        t.send("M-x")
        assert t.wait_exit() == 0
    with open(run.path("IDENTD.LOG"), "rb") as f:
        log = f.read()
    assert b"23,79" in log, log
    run.cleanup()


def case_exit_codes():
    run = Run()
    cases = [
        (["127.0.0.1"], 3, "telnet address port"),
        ([], 3, "telnet address port"),
        (["no.such.host.invalid", "23"], 2, 'Invalid Address was specified: "no.such.host.invalid"'),
        (["127.0.0.1", None], 1, "No Response from 127.0.0.1"),  # None: a port that refuses
    ]
    for args, code, message in cases:
        with RefusedPort() as port:
            result = run.run_plain([str(port) if a is None else a for a in args])
        out = result.stdout.decode("latin-1")
        assert result.returncode == code, (args, result.returncode, out)
        assert message in out, (args, out)
    run.cleanup()


def case_ident_port_in_use():
    blocker = socket.socket()
    blocker.bind(("0.0.0.0", 0))
    blocker.listen(1)
    run = Run(ident_port=blocker.getsockname()[1])
    result = run.run_plain(["127.0.0.1", "23"])
    out = result.stdout.decode("latin-1")
    assert result.returncode == 113, (result.returncode, out)
    assert "Error initializing NTCPDRV to listen on port %d" % run.ident_port in out, out
    blocker.close()
    run.cleanup()


def case_break_during_lookup():
    """Ctrl+Break (SIGINT) while the name lookup waits ends the program at once with 255."""
    run = Run()
    env = dict(os.environ)
    env["HALYARD_NAMESERVER"] = "127.0.0.1:%d" % free_port()  # nothing answers there
    proc = subprocess.Popen([TELNET, "no.such.name", "23"], cwd=run.dir, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    out = b""
    os.set_blocking(proc.stdout.fileno(), False)
    deadline = time.monotonic() + PATIENCE
    while b"Resolving no.such.name" not in out and time.monotonic() < deadline:
        out += proc.stdout.read() or b""
        time.sleep(0.02)
    assert b"Resolving no.such.name" in out, out
    proc.send_signal(2)
    # Without the break the lookup would end by its time-outs with another exit code.
    code = proc.wait(timeout=PATIENCE)
    assert code == 255, (code, out)
    run.cleanup()


def dump_text(block):
    """The trace dump of one block, computed independently of the program."""
    out = []
    column = b""
    for j, b in enumerate(block):
        if j % 8 == 0:
            out.append(b" ")
        if j % 16 == 0:
            out.append(b" " + column + b"\n")
            column = b""
            out.append(b"%04X: " % j)
        out.append(b"%02X " % b)
        column += b"\xff" if b in (0, 10, 11, 12, 13) else bytes([b])
    out.append(b" " + column + b"\n")
    return b"".join(out)


def parse_dump(data):
    """Splits debug.tel back into blocks (each starts with a line of two blanks)."""
    blocks = []
    lines = data.split(b"\n")
    current = None
    for line in lines[:-1]:
        if line == b"  " and (current is None or current):
            # a new block begins, unless this is the blank line of the first dump line
            if current is not None:
                blocks.append(bytes(current))
            current = bytearray()
            continue
        m = re.match(rb"^([0-9A-F]{4}): ((?:[0-9A-F]{2} {1,2})+) ", line)
        assert m and current is not None, line
        current.extend(bytes.fromhex(m.group(2).decode().replace(" ", "")))
    if current:
        blocks.append(bytes(current))
    return blocks


def case_trace_file():
    run = Run()
    with open(run.path("debug.tel"), "wb") as f:
        f.write(b"old contents that must go\n")
    with TelnetHost(os.path.join(HOSTS, "fixed_host.sh")) as host, run.pane("127.0.0.1 %d" % host.port) as t:
        assert t.wait_exit() == 0
    with open(run.path("debug.tel"), "rb") as f:
        data = f.read()
    blocks = parse_dump(data)
    assert b"".join(dump_text(b) for b in blocks) == data, data[:400]
    received = b"".join(blocks)
    assert received.startswith(b"\xff\xfb") or received.startswith(b"\xff\xfd"), received[:20]  # negotiation first
    assert b"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\t|\b" in received, received
    run.cleanup()


def case_printer_capture_appends():
    run = Run()
    for _ in range(2):
        with TelnetHost(os.path.join(HOSTS, "printer_host.sh")) as host, run.pane("127.0.0.1 %d" % host.port) as t:
            assert t.wait_exit() == 0
    with open(run.path("PRCAP.PRN"), "rb") as f:
        data = f.read()
    # The host's terminal turns LF into CR LF and TELNET sends a bare CR as CR NUL; the NUL is a
    # displayed character, so the capture holds it too.
    assert data == b"captured line\r\x00\r\n" * 2, data
    run.cleanup()


class RawHost:
    """socat on a free loopback port sending a file's bytes as they are, then holding the line."""

    def __init__(self, path, hold=60):
        self.port = free_port()
        cmd = ["socat", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr" % self.port,
               "SYSTEM:cat '%s'; sleep %d" % (path, hold)]
        self.proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        wait_listening(self.port)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        stop_group(self.proc)


def case_kill_keeps_trace_and_capture():
    # Received blocks are dumped and captured within their pass: after kill -9 nothing that
    # reached the screen is missing from debug.tel or PRCAP.PRN.
    run = Run()
    captured = b"captured line one\r\n" + bytes(range(32, 127)) + b"\r\n"
    stream = (b"".join(b"line %04d of the session \t|\b\r\n" % i for i in range(200)) +
              b"\x1b[5i" + captured + b"\x1b[4i" + b"not captured\r\nLAST-LINE-5e1c\r\n")
    assert b"\xff" not in stream  # no TELNET commands: the trace holds exactly these bytes
    with open(run.path("stream.bin"), "wb") as f:
        f.write(stream)
    with RawHost(run.path("stream.bin")) as host, run.pane("127.0.0.1 %d" % host.port) as t:
        t.wait_for("LAST-LINE-5e1c")
        os.kill(t.program_pids()[0], signal.SIGKILL)
        assert t.wait_exit() == 128 + signal.SIGKILL
    with open(run.path("debug.tel"), "rb") as f:
        trace = f.read()
    blocks = parse_dump(trace)
    assert b"".join(dump_text(b) for b in blocks) == trace, trace[-400:]
    assert b"".join(blocks) == stream, (len(b"".join(blocks)), len(stream))
    with open(run.path("PRCAP.PRN"), "rb") as f:
        assert f.read() == captured
    run.cleanup()


def case_files_section():
    """Trace=off writes no debug.tel; PrinterFile= names the capture file."""
    run = Run(extra_ini="[Files]\nTrace=off\nPrinterFile=capture.txt\n")
    with TelnetHost(os.path.join(HOSTS, "printer_host.sh")) as host, run.pane("127.0.0.1 %d" % host.port) as t:
        assert t.wait_exit() == 0
    assert not os.path.exists(run.path("debug.tel"))
    assert not os.path.exists(run.path("PRCAP.PRN"))
    with open(run.path("capture.txt"), "rb") as f:
        assert f.read() == b"captured line\r\x00\r\n"
    run.cleanup()


class RecordingHost:
    """A plain TCP host on 127.0.0.1 (no TELNET negotiation): greets, records every byte it
    receives, and sends what the test asks it to."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.listener.settimeout(2 * PATIENCE)
        self.port = self.listener.getsockname()[1]
        self.received = bytearray()
        self.ended = threading.Event()  # the client closed the connection
        self.lock = threading.Lock()
        self.conn = None
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        try:
            self.conn, _ = self.listener.accept()
        except OSError:
            return
        self.conn.sendall(b"recorder ready\r\n")
        try:
            while True:
                data = self.conn.recv(4096)
                if not data:
                    return
                with self.lock:
                    self.received.extend(data)
        except OSError:
            return
        finally:
            self.ended.set()

    def take(self, count, timeout=PATIENCE):
        """Waits for `count` more bytes than were taken before and returns them."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                if len(self.received) >= count:
                    out = bytes(self.received[:count])
                    del self.received[:count]
                    return out
            time.sleep(0.02)
        with self.lock:
            raise AssertionError("host got %r, wanted %d bytes" % (bytes(self.received), count))

    def nothing_after_exit(self):
        """Once the client has closed the connection: it sent nothing more than was taken."""
        assert self.ended.wait(PATIENCE), "the client did not close the connection"
        with self.lock:
            assert not self.received, bytes(self.received)

    def send(self, data):
        self.conn.sendall(data)

    def close(self):
        for s in (self.conn, self.listener):
            if s is not None:
                s.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def prompt(t, line):
    """Opens the Ctrl+] prompt, types the line and Enter."""
    t.send("C-]")
    wait_until(lambda: status_row(t.capture()).startswith("telnet> _"),
               lambda: "the prompt: %r" % status_row(t.capture()))
    t.type(line)
    t.wait_for("telnet> " + line + "_")
    t.send("Enter")


def wait_joined(t, text, timeout=PATIENCE):
    """Waits for the text on the screen read as one run of rows (a line the window wrapped)."""
    deadline = time.monotonic() + timeout
    screen = ""
    while time.monotonic() < deadline:
        rows = t.tmux("capture-pane", "-t", "t", "-p", "-J").stdout.split("\n")
        screen = "".join(row.ljust(80) for row in rows)
        if text in screen:
            return
        time.sleep(0.05)
    raise AssertionError("timed out waiting for %r; screen:\n%s" % (text, screen))


def wait_status_letter(t, index, letter, timeout=PATIENCE):
    wait_until(lambda: status_row(t.capture())[index:index + 1] == letter,
               lambda: "%r at %d of the status line: %r" % (letter, index, status_row(t.capture())), timeout)


def nothing_sent_before(t, host):
    """The host gets nothing before a NOP sent now from the prompt: whatever the keys typed
    until now put on the wire would have come before it."""
    prompt(t, "send nop")
    got = host.take(2)
    assert got == b"\xff\xf1", got


def case_command_prompt():
    """Every command of the Ctrl+] prompt against a host that records what it receives."""
    run = Run(extra_ini="[Keys]\nAlt=8bit\n")
    with RecordingHost() as host, run.pane("127.0.0.1 %d" % host.port, env={"SHELL": "/bin/sh"}) as t:
        t.wait_for("recorder ready")
        sends = [("send brk", b"\xff\xf3"), ("send ip", b"\xff\xf4"), ("send ao", b"\xff\xf5"),
                 ("send ayt", b"\xff\xf6"), ("send ec", b"\xff\xf7"), ("send el", b"\xff\xf8"),
                 ("send ga", b"\xff\xf9"), ("send nop", b"\xff\xf1"), ("ayt", b"\xff\xf6"),
                 ("binary", b"\xff\xfd\x00")]
        for line, wire in sends:
            prompt(t, line)
            assert host.take(len(wire)) == wire, line
        t.send("C-]")
        t.send("C-]")
        assert host.take(1) == b"\x1d"
        # While the prompt is open the host's data is still shown.
        t.send("C-]")
        t.type("ec")
        t.wait_for("telnet> ec_")
        host.send(b"while the prompt is open\r\n")
        screen = t.wait_for("while the prompt is open")
        assert status_row(screen).startswith("telnet> ec_"), status_row(screen)
        t.send("Escape")
        wait_status_letter(t, 2, "E")  # the status line is back; local echo is on (no WILL ECHO)
        prompt(t, "echo")
        wait_status_letter(t, 2, "e")
        prompt(t, "printer")
        wait_status_letter(t, 3, "C")
        prompt(t, "printer")
        wait_status_letter(t, 3, "c")
        for line in ("avatar", "wrap", "reset", "bogus"):
            prompt(t, line)
        t.wait_for('?Unknown command "bogus"')
        prompt(t, "status")
        wait_joined(t, "host 127.0.0.1 port %d, ESTABLISHED, in 42 out 22 bytes, IDENT on port %d; "
                       "Term=VT102 Speed=9600,9600 Emulation=ANSI Size=80x24 Charset=CP437 Backspace=BS Colours=PC "
                       "Alt=8bit Trace=on PrinterFile=PRCAP.PRN"
                    % (host.port, run.ident_port))
        prompt(t, "help")
        t.wait_for("close       Alt+X")
        prompt(t, "shell")
        # Once screen mode is left (the session's screen is gone), the shell reads the keys.
        t.wait_gone("recorder ready")
        t.type("echo inner-$((6*7))")
        t.send("Enter")
        t.wait_for("inner-42")
        t.type("exit")
        t.send("Enter")
        t.wait_for("[Shelling In]")
        nothing_sent_before(t, host)
        # Alt as an ESC prefix and, with Alt=8bit, as the UTF-8 form of 8-bit meta (U+00E5 is
        # Alt+E): local echo goes on and off again.
        t.send("M-e")
        wait_status_letter(t, 2, "E")
        t.tmux("send-keys", "-t", "t", "-H", "c3", "a5")
        wait_status_letter(t, 2, "e")
        nothing_sent_before(t, host)
        prompt(t, "close")
        t.wait_for("[FORCED EXIT]")
        assert t.wait_exit() == 0
    run.cleanup()


def case_alt_as_8bit_meta_byte():
    """In a locale that is not UTF-8, Alt+X sent as the byte 0xF8 ends the session."""
    run = Run(extra_ini="[Keys]\nAlt=8bit\n")
    with RecordingHost() as host:
        t = Tmux("env LC_ALL=C LANG=C %s 127.0.0.1 %d" % (TELNET, host.port), run.dir,
                 env={"HALYARD_NAMESERVER": "0.0.0.0"})
        with t:
            t.wait_for("recorder ready")
            t.tmux("send-keys", "-t", "t", "-H", "e5")  # Alt+E
            wait_status_letter(t, 2, "e")
            t.tmux("send-keys", "-t", "t", "-H", "f8")  # Alt+X: the host stays, so only it ends telnet
            assert t.wait_exit() == 0
        host.nothing_after_exit()
    run.cleanup()


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    names = sys.argv[1:] or sorted(CASES)
    for name in names:
        CASES[name]()
        print("ok", name)
