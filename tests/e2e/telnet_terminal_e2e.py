"""Whole-program tests of telnet's [Terminal] settings in tmux against the real TELNET host:
the window size the host sees and follows, the bytes keys send, the colours drawn.

Run one case: /usr/bin/python3 telnet_terminal_e2e.py CASE (ctest registers every case on its own).
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import PATIENCE, TELNET, TelnetHost, Tmux, wait_until  # noqa: E402
from telnet_e2e import HOSTS, Run  # noqa: E402


def session(ini, host_program, width=80, height=25):
    """A run folder with the [Terminal] lines, the host and telnet in a pane of the size given."""
    run = Run(extra_ini=ini)
    host = TelnetHost(os.path.join(HOSTS, host_program))
    try:
        pane = Tmux("%s 127.0.0.1 %d" % (TELNET, host.port), run.dir, width=width, height=height,
                    env={"HALYARD_NAMESERVER": "0.0.0.0"})
    except BaseException:  # a pane that cannot start leaves no host behind
        host.stop()
        run.cleanup()
        raise
    return run, host, pane


def finish(run, host, pane, quit_keys):
    try:
        for keys in quit_keys:  # typed text, or a tmux key name such as Enter
            if keys in ("Enter",):
                pane.send(keys)
            else:
                pane.type(keys)
        pane.send("M-x")
        pane.wait_exit()
    finally:
        pane.close()
        host.stop()
        run.cleanup()


def lines_until(pane, keys, text):
    """Sends the keys (a line to the host) until the screen shows the text. The host reports its
    window size once per line, so a line that reaches it before the new size only shows the old."""
    def sent_and_shown():
        pane.send(*keys)
        try:
            return pane.wait_for(text, timeout=1.0)
        except AssertionError:
            return None
    return wait_until(sent_and_shown, lambda: "%r; screen:\n%s" % (text, pane.capture()), timeout=PATIENCE)


def case_window_size_follows_terminal():
    run, host, pane = session("[Terminal]\nSize=auto\n", "stty_size_host.sh", width=100, height=30)
    try:
        pane.type("x")
        pane.send("Enter")
        pane.wait_for("size=29 100")  # every row but the status line
        # The status bar spans the window: no colour change after the line's start, to column 100.
        status = pane.tmux("capture-pane", "-t", "t", "-p", "-e", "-N").stdout.split("\n")[29]
        sgr = re.compile(r"\x1b\[[0-9;]*m")
        start = status.find("wa")
        assert start >= 0 and len(sgr.sub("", status)) == 100 and not sgr.search(status, start), \
            repr(status)
        # bash runs its WINCH trap only once read returns: a line after each resize shows the size.
        pane.tmux("resize-window", "-t", "t", "-x", "120", "-y", "40")
        lines_until(pane, ("x", "Enter"), "size=39 120")
        pane.tmux("resize-window", "-t", "t", "-x", "90", "-y", "20")
        pane.send("C-l")
        screen = lines_until(pane, ("Enter",), "size=19 90")
        rows = screen.split("\n")
        assert len(rows) >= 20 and rows[19].startswith("wa"), screen  # status line on the last row
    finally:
        finish(run, host, pane, ["bye", "Enter"])


def case_window_size_refused_without_section():
    run, host, pane = session("", "stty_size_host.sh", width=100, height=30)
    try:
        pane.type("x")
        pane.send("Enter")
        screen = pane.wait_for("size=0 0")
        assert "size=29 100" not in screen, screen
    finally:
        finish(run, host, pane, ["bye", "Enter"])


# (tmux key, bytes the host reads) under each setting; "-l:" types the text literally.
KEYS_VT102 = [
    ("BSpace", "7f"), ("DC", "1b5b337e"), ("IC", "1b5b327e"), ("Home", "1b5b317e"),
    ("End", "1b5b347e"), ("PPage", "1b5b357e"), ("NPage", "1b5b367e"), ("F5", "1b5b31357e"),
    ("F6", "1b5b31377e"), ("F10", "1b5b32317e"), ("F12", "1b5b32347e"), ("Up", "1b5b41"),
    ("F1", "1b4f50"), ("-l:é", "c3a9"), ("-l:┌", "e2948c"), ("-l:€", "e282ac"),
]
KEYS_ANSI = [("BSpace", "08"), ("F6", "186e"), ("Up", "1b5b41"), ("-l:é", "82")]


def check_keys(ini, table, host_program="key_bytes_host.py"):
    run, host, pane = session(ini, host_program)
    try:
        pane.wait_for("keys ready")
        for number, (key, expected) in enumerate(table, 1):
            if key.startswith("-l:"):
                pane.type(key[3:])
            else:
                pane.send(key)
            screen = pane.wait_for("bytes[%d]=" % number)
            line = [l for l in screen.split("\n") if l.startswith("bytes[%d]=" % number)][0]
            assert line == "bytes[%d]=%s" % (number, expected), (key, line)
    finally:
        finish(run, host, pane, ["q"])


def case_keys_vt102():
    check_keys("[Terminal]\nEmulation=VT102\n", KEYS_VT102)


def case_keys_ansi_default():
    check_keys("", KEYS_ANSI)


# After the host's DECKPAM the keypad sends its application sequences, the main keys their
# characters.
KEYS_KEYPAD = [("KP1", "1b4f71"), ("KP0", "1b4f70"), ("KPEnter", "1b4f4d"), ("KP-", "1b4f6d"),
               ("-l:1", "31")]


def case_keys_vt102_application_keypad():
    check_keys("[Terminal]\nEmulation=VT102\n", KEYS_KEYPAD, "keypad_bytes_host.sh")


def case_utf8_typed_reaches_host_whole():
    # The host's terminal keeps all eight bits only once binary transmission is agreed; the euro
    # sign has no PC glyph and still goes out.
    run, host, pane = session("[Terminal]\nCharset=UTF-8\n", "line_bytes_host.sh")
    try:
        pane.wait_for("lines ready")
        pane.type("café ┌─┐ €")
        pane.send("Enter")
        pane.wait_for("hex:636166c3a920e2948ce29480e2949020e282ac")
    finally:
        finish(run, host, pane, ["bye", "Enter"])


SGR = re.compile(r"\x1b\[([0-9;]*)m")


def colours_before(screen, text):
    """The SGR codes tmux puts before the text (a capture gives only changes, from its start)."""
    at = screen.find(text)
    assert at >= 0, "%r not on screen:\n%s" % (text, screen)
    return SGR.findall(screen[:at])


def case_colours_terminal_uses_default_colours():
    # Light grey on black is the terminal's own default colours with Colours=Terminal, set
    # colours without it.
    for ini, expected in (("[Terminal]\nColours=Terminal\n", []), ("", ["37", "40"])):
        run, host, pane = session(ini, "echo_host.sh")
        try:
            pane.wait_for("hello from host")
            pane.type("plain")
            pane.send("Enter")
            screen = pane.wait_for("got: plain", colours=True)
            assert colours_before(screen, "got: plain") == expected, (ini, screen)
        finally:
            finish(run, host, pane, ["bye", "Enter"])


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    names = sys.argv[1:] or sorted(CASES)
    for name in names:
        CASES[name]()
        print("ok", name)
