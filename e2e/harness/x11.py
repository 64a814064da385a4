"""An X display of our own (Xvfb) and the user's hands and eyes on it: keys, clicks, window
titles, the clipboard and screenshots, all through the standard X tools."""

import ctypes
import ctypes.util
import os
import re
import select
import shutil
import subprocess

from .proc import Deadline, Process, run, running_as_root, wait_until

SCREEN = "1280x1024x24"


class Xvfb:
    """Xvfb on the first free display, chosen by the server itself (-displayfd). `user` runs
    it as that account when the tests run as root."""

    def __init__(self, user=None, screen=SCREEN):
        self.user = user
        self.screen = screen
        self.process = None
        self.display = None

    def start(self, timeout=10):
        if running_as_root():
            # An X server that is not root cannot create the socket folder with the right owner.
            os.makedirs("/tmp/.X11-unix", mode=0o1777, exist_ok=True)
            os.chmod("/tmp/.X11-unix", 0o1777)
        read_end, write_end = os.pipe()
        try:
            self.process = Process(
                "Xvfb", [shutil.which("Xvfb") or "/usr/bin/Xvfb", "-displayfd", str(write_end),
                         "-screen", "0", self.screen, "-nolisten", "tcp", "-noreset"],
                env={"PATH": os.environ.get("PATH", "/usr/bin:/bin")}, user=self.user,
                pass_fds=(write_end,), log_limit=32 * 1024)
            os.close(write_end)
            write_end = None
            number = b""
            deadline = Deadline(timeout)
            while not number.endswith(b"\n"):
                ready, _, _ = select.select([read_end], [], [], deadline.remaining())
                if not ready:
                    raise TimeoutError(f"Xvfb gave no display number within {deadline.seconds:.1f}"
                                       f" s:\n{self.process.output()}")
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise RuntimeError(f"Xvfb exited: {self.process.output()}")
                number += chunk
            self.display = ":" + number.decode().strip()
        except BaseException:
            if self.process:
                self.process.stop()
            raise
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)
        return self

    def stop(self):
        if self.process:
            self.process.stop()


class Desktop:
    """What a user does on one display. Window ids are the decimal ids xdotool prints. Without
    a window manager, focus is given with XSetInputFocus (`focus`), and keys and clicks are real
    input events (XTEST), so they reach the window under the focus or the pointer."""

    def __init__(self, display, user=None):
        self.display = display
        self.user = user
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": display,
                    "LANG": "C.UTF-8"}
        self._clipboard_owners = []
        self._keys = _Keyboard(display)

    def _x(self, *argv, timeout=10, input=None, check=True):
        return run(list(argv), timeout, env=self.env, user=self.user, input=input, check=check)

    # Windows

    def windows(self, title, exact=True):
        """Ids of the visible windows whose title is `title` (or matches it as a regular
        expression when exact is false)."""
        pattern = f"^{re.escape(title)}$" if exact else title
        out = self._x("xdotool", "search", "--onlyvisible", "--name", pattern, check=False)
        return [int(word) for word in out.split()]

    def wait_window(self, title, exact=True, timeout=15):
        """The one visible window with that title, once there is one."""
        found = wait_until(lambda: self.windows(title, exact), timeout,
                           lambda: f"a window titled {title!r}; titles now: {self.titles()}")
        return found[0]

    def wait_no_window(self, title, exact=True, timeout=15):
        wait_until(lambda: not self.windows(title, exact), timeout,
                   f"the window {title!r} to go away")

    def title(self, window):
        return self._x("xdotool", "getwindowname", str(window)).decode("utf-8").rstrip("\n")

    def wait_title(self, window, title, timeout=15):
        wait_until(lambda: self.title(window) == title, timeout,
                   lambda: f"title {title!r}, window shows {self.title(window)!r}")

    def titles(self):
        """Titles of every visible window with a name, for failure messages."""
        out = self._x("xdotool", "search", "--onlyvisible", "--name", ".", check=False)
        names = []
        for word in out.split():
            try:
                names.append(self.title(int(word)))
            except RuntimeError:
                pass
        return names

    def geometry(self, window):
        """(x, y, width, height) of the window on the screen."""
        out = self._x("xdotool", "getwindowgeometry", "--shell", str(window)).decode()
        values = dict(line.split("=", 1) for line in out.split())
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def focus(self, window):
        self._x("xdotool", "windowfocus", "--sync", str(window))

    def raise_window(self, window):
        """Puts the window on top of the others, as a window manager does for a click in it:
        without one, a window that another covers cannot be clicked."""
        self._x("xdotool", "windowraise", str(window))

    def close_window(self, window):
        """What the close box does: asks the window to close with WM_DELETE_WINDOW (there is no
        window manager here to send it)."""
        send_delete_window(self.display, window)

    # Hands

    def key(self, *keys, delay_ms=40):
        """Presses key combinations in xdotool's names: "ctrl+k", "Return", "ctrl+space"."""
        self._x("xdotool", "key", "--delay", str(delay_ms), *keys)

    def type(self, text, delay_ms=40):
        """Types text as the keyboard would, any Unicode included. Characters the keyboard
        lacks get spare key codes first, kept for the display's life: xdotool would map one
        for each key and undo it at once, and a program that reads the key event after the
        undo, as a busy one does, finds no character on the key."""
        self._keys.provide(text)
        self._x("xdotool", "type", "--delay", str(delay_ms), "--", text,
                timeout=10 + len(text) * delay_ms / 250)

    def click(self, window, x, y, button=1):
        """Moves the pointer to (x, y) inside the window and clicks. (No --sync: it waits
        forever when the pointer is there already; the XTEST events keep their order anyway.)"""
        self._x("xdotool", "mousemove", "--window", str(window), str(x), str(y),
                "click", str(button))

    def move_pointer(self, x, y):
        self._x("xdotool", "mousemove", str(x), str(y))

    # Clipboard

    def clipboard(self, timeout=5):
        """The clipboard's text, or None when nobody owns it."""
        try:
            out = self._x("xclip", "-o", "-selection", "clipboard", timeout=timeout)
        except RuntimeError:
            return None
        return out.decode("utf-8", errors="replace")

    def set_clipboard(self, text):
        """Owns the clipboard with text until another program takes it (or `close`)."""
        owner = Process("xclip", ["xclip", "-quiet", "-i", "-selection", "clipboard"],
                        env=self.env, user=self.user, stdin=subprocess.PIPE, log_limit=4096)
        owner.popen.stdin.write(text.encode("utf-8"))
        owner.popen.stdin.close()
        self._clipboard_owners.append(owner)
        wait_until(lambda: self.clipboard() == text, 5, "xclip to own the clipboard")

    def copy_text(self, window, x, y, timeout=10):
        """What the pane at (x, y) of the window shows, as the user gets it: click in it, Select
        All, Copy, then read the clipboard. A marker put on the clipboard first tells a copy
        that did not happen from an empty pane."""
        marker = f"(clipboard not yet replaced {os.getpid()})"
        self.set_clipboard(marker)
        self.click(window, x, y)
        self.key("ctrl+a", "ctrl+c")
        text = wait_until(lambda: (lambda t: t if t != marker else None)(self.clipboard()),
                          timeout, "the window to put its text on the clipboard")
        return text

    # Eyes

    def screenshot(self, path):
        """The whole screen as an image file (format from the extension), written by the test
        itself: the display's account may not be allowed to write there."""
        kind = os.path.splitext(path)[1].lstrip(".") or "png"
        image = self._x("import", "-window", "root", f"{kind}:-", timeout=20)
        with open(path, "wb") as f:
            f.write(image)
        return path

    def pixels(self, x, y, width, height):
        """The RGB bytes of a rectangle of the screen, row by row."""
        return self._x("import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
                       "+repage", "-depth", "8", "rgb:-", timeout=20)

    def close(self):
        for owner in self._clipboard_owners:
            owner.stop()
        self._clipboard_owners.clear()


def pixels_differ(before, after, threshold=0):
    """How many pixels of two equal-sized RGB captures differ in any channel by more than
    threshold."""
    if len(before) != len(after):
        raise ValueError("captures of different sizes")
    changed = 0
    for i in range(0, len(before), 3):
        if any(abs(before[i + c] - after[i + c]) > threshold for c in range(3)):
            changed += 1
    return changed


def _xlib():
    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XFree.argtypes = [ctypes.c_void_p]
    xlib.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                      ctypes.POINTER(ctypes.c_int)]
    xlib.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
    xlib.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int,
                                         ctypes.POINTER(ctypes.c_int)]
    xlib.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                            ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(_Event)]
    return xlib


class _Connection:
    """An Xlib connection to a display for the length of a `with` block."""

    def __init__(self, display):
        self.display = display
        self.xlib = _xlib()
        self.handle = None

    def __enter__(self):
        self.handle = self.xlib.XOpenDisplay(self.display.encode())
        if not self.handle:
            raise RuntimeError(f"cannot open the X display {self.display}")
        return self

    def __exit__(self, *exc):
        self.xlib.XSync(self.handle, 0)
        self.xlib.XCloseDisplay(self.handle)


def _keysym(character):
    """The keysym of a character: Latin-1 ones are their own code, the rest Unicode keysyms."""
    code = ord(character)
    return code if 0x20 <= code <= 0x7E or 0xA0 <= code <= 0xFF else 0x01000000 + code


# Vendor keysyms (the XF86 media and launch keys) start here; no test presses those keys.
VENDOR_KEYSYMS = 0x10080000


class _Keyboard:
    """The display's key map, as far as typing needs it: `provide` puts every character of a
    text that no key yields yet on a key that the tests do not use: one that yields nothing
    (but the first, xdotool's own spare), one of the vendor keys, or one given to a character
    earlier that this text does not need."""

    def __init__(self, display):
        self.display = display
        self.given = {}  # key code: the keysym this class put there

    def provide(self, text):
        wanted = {_keysym(c) for c in text if c not in "\n\t"}
        with _Connection(self.display) as x:
            low, width, rows = self._read(x)
            missing = sorted(wanted - {sym for row in rows for sym in row})
            if not missing:
                return
            spare = [low + i for i, row in enumerate(rows) if not any(row)][1:]
            vendor = [low + i for i, row in enumerate(rows)
                      if any(row) and all(sym == 0 or sym >= VENDOR_KEYSYMS for sym in row)]
            unneeded = [code for code, sym in self.given.items() if sym not in wanted]
            keys = spare + vendor + unneeded
            if len(missing) > len(keys):
                raise RuntimeError(f"{len(missing)} characters to put on {len(keys)} keys")
            levels = min(2, width)
            for code, sym in zip(keys, missing):
                # The first two levels, so that no Shift is needed.
                row = (ctypes.c_ulong * width)(*([sym] * levels + [0] * (width - levels)))
                x.xlib.XChangeKeyboardMapping(x.handle, code, width, row, 1)
                self.given[code] = sym

    @staticmethod
    def _read(x):
        """(lowest key code, keysyms per key, [the keysyms of each key code from the lowest])."""
        low, high = ctypes.c_int(), ctypes.c_int()
        x.xlib.XDisplayKeycodes(x.handle, ctypes.byref(low), ctypes.byref(high))
        count = high.value - low.value + 1
        width = ctypes.c_int()
        table = x.xlib.XGetKeyboardMapping(x.handle, low.value, count, ctypes.byref(width))
        try:
            rows = [[table[i * width.value + j] for j in range(width.value)]
                    for i in range(count)]
        finally:
            x.xlib.XFree(table)
        return low.value, width.value, rows


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("message", _ClientMessage), ("pad", ctypes.c_long * 24)]


def send_delete_window(display, window):
    """Sends the ICCCM WM_DELETE_WINDOW client message to window on display, through Xlib."""
    with _Connection(display) as x:
        event = _Event()
        event.message.type = 33  # ClientMessage
        event.message.window = window
        event.message.message_type = x.xlib.XInternAtom(x.handle, b"WM_PROTOCOLS", 0)
        event.message.format = 32
        event.message.data[0] = x.xlib.XInternAtom(x.handle, b"WM_DELETE_WINDOW", 0)
        event.message.data[1] = 0  # CurrentTime
        if not x.xlib.XSendEvent(x.handle, window, 0, 0, ctypes.byref(event)):
            raise RuntimeError(f"XSendEvent to window {window} failed")
