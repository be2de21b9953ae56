"""Host programs through the real TELNET host against the same programs run directly in tmux.

Each case runs one program twice: directly in an 80 x 24 tmux pane with TERM=vt102, and on the
TELNET host (telnetd behind socat) with telnet in an 80 x 25 pane under `Emulation=VT102`. Both
get the same keys; after each step the client's rows 1-24 must equal the direct pane's: the
text, the attributes as a dark terminal shows them, and the cursor.

Run one case: /usr/bin/python3 vt102_compare_e2e.py CASE (ctest registers every case on its own).
A mismatch prints the rows that differ, in both runs, and their first differing cells.
"""
import os
import re
import shutil
import stat
import sys
import tempfile
import time
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import PATIENCE, TELNET, TelnetHost, Tmux, free_port  # noqa: E402

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "compare")
COLS, ROWS = 80, 24
STEP_TIMEOUT = PATIENCE
HOME_FOLDERS = (".cache/mc", ".config/mc", ".local/share/mc")
FIXED_TIME = 1577934240  # 2 January 2020, 03:04 UTC

# ---- the screen as a dark terminal shows it ----

SGR = re.compile(r"\x1b\[([0-9;:]*)m")
DEFAULT_FG, DEFAULT_BG = 7, 0  # light grey on black


class Pen:
    def __init__(self):
        self.reset()

    def reset(self):
        self.fg = self.bg = None  # None: the terminal's default
        self.bold = self.dim = self.underline = self.blink = self.reverse = False

    def apply(self, params):
        codes = [int(p) if p.isdigit() else 0 for p in re.split("[;:]", params)] if params else [0]
        i = 0
        while i < len(codes):
            c = codes[i]
            if c == 0:
                self.reset()
            elif c == 1:
                self.bold = True
            elif c == 2:
                self.dim = True
            elif c == 22:
                self.bold = self.dim = False
            elif c == 4:
                self.underline = True
            elif c == 24:
                self.underline = False
            elif c in (5, 6):
                self.blink = True
            elif c == 25:
                self.blink = False
            elif c == 7:
                self.reverse = True
            elif c == 27:
                self.reverse = False
            elif 30 <= c <= 37:
                self.fg = c - 30
            elif c == 39:
                self.fg = None
            elif 40 <= c <= 47:
                self.bg = c - 40
            elif c == 49:
                self.bg = None
            elif 90 <= c <= 97:
                self.fg = c - 90 + 8
            elif 100 <= c <= 107:
                self.bg = c - 100 + 8
            elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
                if c == 38:
                    self.fg = codes[i + 2]
                else:
                    self.bg = codes[i + 2]
                i += 2
            i += 1

    def look(self, char):
        """What a dark terminal shows: bold as the bright colour, reverse as swapped colours."""
        fg = DEFAULT_FG if self.fg is None else self.fg
        bg = DEFAULT_BG if self.bg is None else self.bg
        if self.bold and fg < 8:
            fg += 8
        if self.reverse:
            fg, bg = bg, fg
        blank = char == " "
        return (char, None if blank and not self.underline else fg, bg,
                self.underline, self.blink and not blank, self.dim and not blank)


# DEC special graphics (the VT102's line-drawing set) as the glyphs a terminal shows for them.
DEC_GRAPHICS = dict(zip("`abcdefghijklmnopqrstuvwxyz{|}~",
                        "◆▒␉␌␍␊°±␤␋┘┐┌└┼⎺⎻─⎼⎽├┤┴┬│≤≥π≠£·"))


def parse_capture(text):
    """tmux capture-pane -p -e output as rows of cell looks (the pen carries across rows).
    tmux marks cells drawn in the line-drawing set with SO ... SI."""
    pen = Pen()
    rows = []
    graphics = False
    for line in text.split("\n")[:ROWS]:
        cells = []
        at = 0

        def put(chars):
            nonlocal graphics
            for ch in chars:
                if ch == "\x0e":
                    graphics = True
                elif ch == "\x0f":
                    graphics = False
                elif cells and unicodedata.category(ch) in ("Mn", "Me"):
                    # A combining mark belongs to the cell before it.
                    cells[-1] = (cells[-1][0] + ch,) + cells[-1][1:]
                else:
                    cells.append(pen.look(DEC_GRAPHICS.get(ch, ch) if graphics else ch))

        for m in SGR.finditer(line):
            put(line[at:m.start()])
            pen.apply(m.group(1))
            at = m.end()
        put(line[at:])
        # tmux leaves out a row's last blanks, colours and all, where nothing was ever written
        # after them, and shows them where the row once held more (cells that were drawn and
        # erased again): the same screen gives either. So blanks that end a row are taken as
        # plain blanks; a script that means to compare coloured blanks ends the row with a mark.
        while cells and cells[-1][0] == " ":
            cells.pop()
        blank = Pen()
        while len(cells) < COLS:
            cells.append(blank.look(" "))
        rows.append(cells[:COLS])
    while len(rows) < ROWS:
        rows.append([Pen().look(" ")] * COLS)
    return rows


def describe(look):
    char, fg, bg, underline, blink, dim = look
    flags = "".join(f for f, on in (("u", underline), ("b", blink), ("d", dim)) if on)
    return "%r fg=%s bg=%s%s" % (char, fg, bg, " " + flags if flags else "")


class Screen:
    def __init__(self, pane):
        self.cells = parse_capture(pane.capture(colours=True))
        out = pane.tmux("display-message", "-p", "-t", "t", "#{cursor_x} #{cursor_y}").stdout.split()
        self.cursor = (int(out[0]) + 1, int(out[1]) + 1) if len(out) == 2 else None

    def rows_text(self):
        return "\n".join("".join(cell[0] for cell in row).rstrip() for row in self.cells)

    def differences(self, other, limit=10):
        """The rows that differ (text of both) and their first differing cells, and the cursor."""
        found, rows = [], []
        for r in range(ROWS):
            cols = [c for c in range(COLS) if self.cells[r][c] != other.cells[r][c]]
            if not cols:
                continue
            rows.append(r)
            found.append("row %d col %d: direct %s, client %s"
                         % (r + 1, cols[0] + 1, describe(self.cells[r][cols[0]]),
                            describe(other.cells[r][cols[0]])))
        if self.cursor != other.cursor:
            found.append("cursor: direct %s, client %s (col, row)" % (self.cursor, other.cursor))
        if not found:
            return []
        text = ["row %2d direct |%s|\n       client |%s|"
                % (r + 1, "".join(c[0] for c in self.cells[r]).rstrip(),
                   "".join(c[0] for c in other.cells[r]).rstrip()) for r in rows[:limit]]
        more = ["... %d more rows" % (len(rows) - limit)] if len(rows) > limit else []
        return found[:limit] + text + more


# ---- the two runs ----

class Pair:
    """The program run directly and through the TELNET host, in a folder of its own."""

    def __init__(self, command, files=(), env=""):
        self.dir = tempfile.mkdtemp(prefix="vt102-compare-")
        # Each side has a home folder of its own (vim's swap file, mc's settings), and the same
        # program and environment: telnetd gives its program only TERM and PWD, so the wrapper
        # sets the rest; the pause lets the option negotiation settle first, and the clear takes
        # the client's connection messages off the screen.
        wrappers = {}
        for side in ("direct", "client"):
            home = os.path.join(self.dir, side, "home")  # its parent holds nothing else
            os.makedirs(home)
            for name in files:
                shutil.copy(os.path.join(FIXTURES, name), os.path.join(home, name))
            # The folders a program makes in its home (mc) are made beforehand and everything,
            # the home's parent too, gets one fixed time, so a listing with dates is the same in
            # both runs even when they start in different minutes.
            for folder in HOME_FOLDERS:
                os.makedirs(os.path.join(home, folder))
            for top, folders, names in os.walk(home):
                for name in folders + names:
                    os.utime(os.path.join(top, name), (FIXED_TIME, FIXED_TIME))
            for folder in (home, os.path.dirname(home)):
                os.utime(folder, (FIXED_TIME, FIXED_TIME))
            wrapper = os.path.join(self.dir, side + ".sh")
            with open(wrapper, "w") as f:
                f.write("#!/bin/sh\nexport HOME=%s LANG=C.UTF-8 LC_ALL=C.UTF-8 PATH=/usr/bin:/bin %s\n"
                        "cd %s\nsleep 1\nclear\nexec %s\n" % (home, env, home, command))
            os.chmod(wrapper, os.stat(wrapper).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
            wrappers[side] = (home, wrapper)
        with open(os.path.join(self.dir, "HALYARD.INI"), "w") as f:
            # The speed the direct pane's terminal has, which vttest shows.
            f.write("[rolvek]\nInSpeed=38400\nOutSpeed=38400\n[Port]\nPort=%d\n"
                    "[Terminal]\nEmulation=VT102\n" % free_port())
        # What has started is stopped again when a later start fails (a tmux that cannot start).
        self.host = self.direct = self.client = None
        try:
            self.host = TelnetHost(wrappers["client"][1])
            self.direct = Tmux("env -i TERM=vt102 PWD=%s %s" % wrappers["direct"], self.dir,
                               width=COLS, height=ROWS)
            self.client = Tmux("%s 127.0.0.1 %d" % (TELNET, self.host.port), self.dir, width=COLS,
                               height=ROWS + 1, env={"HALYARD_NAMESERVER": "0.0.0.0"})
        except BaseException:
            self.close()
            raise

    def send(self, keys):
        for pane in (self.direct, self.client):
            if keys.startswith("-l:"):
                pane.type(keys[3:])
            else:
                pane.send(*keys.split())

    def compare(self, step, anchor):
        """Waits until the direct pane shows anchor and the client's rows equal it."""
        self.direct.wait_for(anchor, timeout=STEP_TIMEOUT)
        deadline = time.monotonic() + STEP_TIMEOUT
        while True:
            direct, client = Screen(self.direct), Screen(self.client)
            diffs = direct.differences(client)
            if not diffs:
                return
            if time.monotonic() > deadline:
                raise AssertionError("step %s: the client differs from the direct run\n%s"
                                     % (step, "\n".join(diffs)))
            time.sleep(0.2)

    def close(self):
        try:
            for pane in (self.direct, self.client):
                if pane:
                    pane.close()
        finally:
            if self.host:
                self.host.stop()
            shutil.rmtree(self.dir, ignore_errors=True)


def run_steps(command, steps, files=(), env=""):
    """steps: (keys or None, text the direct pane shows once the step is done[, check]). Without
    a check the client's rows must equal the direct pane's; check None only advances (a screen no
    80-column pane can show alike); a function checks the client's screen on its own (where tmux
    itself is known to differ from the VT102) and returns what is wrong."""
    pair = Pair(command, files, env)
    try:
        for number, step in enumerate(steps, 1):
            keys, anchor = step[0], step[1]
            if keys:
                pair.send(keys)
            name = "%d (%s)" % (number, keys or "start")
            if len(step) == 2:
                pair.compare(name, anchor)
                continue
            pair.direct.wait_for(anchor, timeout=STEP_TIMEOUT)
            if step[2] is not None:
                pair.client.wait_for(anchor, timeout=STEP_TIMEOUT)
                deadline = time.monotonic() + STEP_TIMEOUT
                while True:
                    screen = Screen(pair.client)
                    problems = step[2](screen)
                    if not problems:
                        break
                    if time.monotonic() > deadline:
                        raise AssertionError("step %s: %s\n%s" % (name, "; ".join(problems),
                                                                   screen.rows_text()))
                    time.sleep(0.2)
    finally:
        pair.close()


def margins_in_order(screen):
    """vttest's autowrap screen: every letter row has the capital at the left margin and the small
    letter at the right one, in alphabetical order down to Z."""
    rows = ["".join(c[0] for c in row) for row in screen.cells]
    letters = [r for r in rows[2:23] if r[0].isalpha() and r[1] == " "]
    problems = ["row %r" % r.rstrip() for r in letters if r[79] != r[0].lower()]
    if not letters or letters[-1][0] != "Z" or any(
            ord(b[0]) != ord(a[0]) + 1 for a, b in zip(letters, letters[1:])):
        problems.append("letters not in order: %s" % "".join(r[0] for r in letters))
    return problems


# ---- the programs ----

# vttest's first two menus; their 132-column screens only advance, since tmux keeps 80 columns.
# On the autowrap screen tmux leaves a backspace after a pending wrap in the last column, where
# the VT102 moves back from it, so the client is checked against what vttest asks for.
def case_vttest_cursor_movements():
    run_steps("vttest", [
        (None, "Enter choice number"),
        ("1 Enter", "The screen should be cleared"),
        ("Enter", "Push <RETURN>", None),
        ("Enter", "Test of autowrap", margins_in_order),
    ])


def case_vttest_screen_features():
    run_steps("vttest", [
        (None, "Enter choice number"),
        ("2 Enter", "Test of WRAP AROUND mode setting"),
        ("Enter", "Test of TAB setting/resetting"),
    ])


def case_vim():
    run_steps("vim -u NONE -N -i NONE sample.txt", [
        (None, "sample.txt"),
        ("j j w w x", "sample.txt"),
        ("-l::set number", ":set number"),
        ("Enter", "  1 The"),
        ("G", "numbered line 40"),
        ("g g d d", "Pack my box"),
        ("-l:Ohello there", "-- INSERT --"),
        ("Escape", "hello there"),
    ], files=["sample.txt"])


def case_less():
    run_steps("less sample.txt", [
        (None, "The quick brown fox"),
        ("Space", "numbered line 30"),
        ("-l:/halyard", "/halyard"),
        ("Enter", "halyard"),
        ("g", "The quick brown fox"),
    ], files=["sample.txt"])


def case_man():
    run_steps("man -l sample.1", [
        (None, "SYNOPSIS"),
        ("Space", "SEE ALSO"),
        ("g", "NAME"),
    ], files=["sample.1"], env="MANPAGER=less PAGER=less")


def case_nano():
    run_steps("nano -I sample.txt", [
        (None, "The quick brown fox"),
        ("Down Down End", "The quick brown fox"),
        ("-l: added", "Modified"),
        ("C-k", "Modified"),
        ("C-x", "Save modified buffer"),
    ], files=["sample.txt"])


def case_dialog():
    run_steps("dialog --menu 'Pick a knot' 14 50 4 bowline one hitch two splice three reef four", [
        (None, "Pick a knot"),
        ("Down", "Pick a knot"),
        ("Down Down", "Pick a knot"),
        ("Tab", "Pick a knot"),
    ])


def case_mc():
    run_steps("mc -u -X", [
        (None, "sample.txt"),
        ("Down", "sample.txt"),
        ("Tab", "sample.txt"),
        ("F9", "Left"),
    ], files=["sample.txt", "sample.1"])


def case_bash_line_edit():
    run_steps("bash --norc --noprofile -i", [
        (None, "$"),
        ("-l:echo hello wide world", "echo hello wide world"),
        ("Left Left Left Left Left Left BSpace BSpace BSpace BSpace BSpace", "echo hello world"),
        ("-l: big", "echo hello big world"),
        ("C-a DC", "$ cho hello big world"),
        ("-l:e", "$ echo hello big world"),
        ("End", "$ echo hello big world"),
        ("-l:!", "world!"),
        ("Enter", "\nhello big world!"),
    ], env="PS1='$ '")


def case_utf8_round_trip():
    run_steps("sh -c 'echo ready; exec cat'", [
        (None, "ready"),
        ("-l:café ┌──┐", "café ┌──┐"),
        ("Enter", "café"),
        ("-l:└──┘", "└──┘"),
    ])


def case_renditions():
    run_steps("sh renditions.sh", [(None, "ready")], files=["renditions.sh"])


def case_renditions_over_old_rows():
    run_steps("sh over_old_rows.sh", [(None, "ready")], files=["renditions.sh", "over_old_rows.sh"])


def case_combining_marks():
    run_steps("sh marks.sh", [(None, "ready")], files=["marks.sh"])


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    names = sys.argv[1:] or sorted(CASES)
    for name in names:
        CASES[name]()
        print("ok", name)
