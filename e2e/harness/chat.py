"""One of the client's chat windows, as the user sees it: the output pane above, the one-line
input pane along the bottom edge, found by where they are drawn, not by asking the program."""

from .proc import wait_until

# The input pane is one line high (about 20 pixels at the default size) on the bottom edge;
# the output pane fills the rest below the menu bar, less the scroll bar's 14 columns.
INPUT_FROM_BOTTOM = 6
SCROLL_BAR = 14
# A channel window's member list takes this many columns on the right, right of the scroll bar.
MEMBER_LIST = 140
# The menu bar: its labels are drawn in the top 16 rows below the window's top edge, darker than
# DISABLED_INK, which is darker than the bar's grey.
BAR_TOP = 2
BAR_LABEL_ROWS = 16
DISABLED_INK = 170
MENU_TITLES = ("Orvell", "Edit", "Font", "Command", "Channel")


def dark_columns(rgb, width, rows, ink):
    """For each column, whether any of the given rows has a pixel darker than ink there."""
    columns = [False] * width
    for y in rows:
        for x in range(width):
            i = (y * width + x) * 3
            if max(rgb[i], rgb[i + 1], rgb[i + 2]) < ink:
                columns[x] = True
    return columns


def words(columns, gap=7):
    """(first, last) column of each run of dark columns, runs closer than gap joined."""
    found = []
    for x, dark in enumerate(columns):
        if not dark:
            continue
        if found and x - found[-1][1] <= gap:
            found[-1][1] = x
        else:
            found.append([x, x])
    return [tuple(w) for w in found]


class ChatWindow:
    def __init__(self, desktop, window):
        self.desktop = desktop
        self.window = window

    @classmethod
    def wait(cls, desktop, title, timeout=15):
        return cls(desktop, desktop.wait_window(title, timeout=timeout))

    def size(self):
        _, _, width, height = self.desktop.geometry(self.window)
        return width, height

    def title(self):
        return self.desktop.title(self.window)

    def wait_title(self, title, timeout=15):
        self.desktop.wait_title(self.window, title, timeout)

    def bring_forward(self):
        """On top, with the keyboard focus: where a user's click would put it."""
        self.desktop.raise_window(self.window)
        self.desktop.focus(self.window)

    def focus_input(self):
        width, height = self.size()
        self.bring_forward()
        self.desktop.click(self.window, width // 2, height - INPUT_FROM_BOTTOM)

    def output_text(self, copy_timeout=10):
        """The whole output pane, copied through the clipboard; the focus goes back to the
        input pane afterwards, where a user would type next."""
        width, height = self.size()
        self.bring_forward()
        try:
            return self.desktop.copy_text(self.window, (width - SCROLL_BAR) // 2, height // 2,
                                          timeout=copy_timeout)
        finally:
            self.focus_input()

    def output_lines(self):
        return self.output_text().split("\n")

    def wait_lines(self, *wanted, timeout=15):
        """The output's lines once every one of `wanted` is among them, whole; the lines are
        returned so that a test can check their order or what else is there."""
        found = self.wait_output(lambda text: all(line in text.split("\n") for line in wanted),
                                 timeout, what=f"the lines {list(wanted)}")
        return found.split("\n")

    def wait_output(self, wanted, timeout=15, what=None):
        """The output text once it contains `wanted` (a string) or satisfies it (a callable,
        described by `what` in the failure message)."""
        test = wanted if callable(wanted) else (lambda text: wanted in text)
        last = [""]

        def check():
            try:
                last[0] = self.output_text(copy_timeout=2)
            except TimeoutError:
                # Copy with nothing to select leaves the clipboard as it was: a pane that is
                # still empty (no line from the server yet) is looked at again.
                last[0] = ""
                return None
            return last[0] if test(last[0]) else None

        return wait_until(check, timeout, lambda: f"{what or repr(wanted)} in the output of "
                                                  f"{self.title()!r}, which shows:\n{last[0]}",
                          interval=0.5)

    def type_line(self, text, enter=True):
        """Types text into the input pane, then Enter."""
        self.focus_input()
        self.desktop.type(text)
        if enter:
            self.desktop.key("Return")

    def key(self, *keys):
        self.desktop.focus(self.window)
        self.desktop.key(*keys)

    def close(self):
        """The close box."""
        self.desktop.close_window(self.window)

    # Menus

    def menu_titles(self):
        """Where the menu bar's titles are drawn, in bar order: (x, y) inside the window."""
        x, y, width, _ = self.desktop.geometry(self.window)
        rgb = self.desktop.pixels(x, y + BAR_TOP, width, BAR_LABEL_ROWS)
        titles = words(dark_columns(rgb, width, range(BAR_LABEL_ROWS), DISABLED_INK))
        if len(titles) != len(MENU_TITLES):
            raise AssertionError(f"{len(MENU_TITLES)} titles in the bar, found {titles}")
        return [((a + b) // 2, BAR_TOP + BAR_LABEL_ROWS // 2) for a, b in titles]

    def open_menu(self, name):
        """Clicks the title `name` with the mouse; returns the id of its pop-up once shown."""
        self.bring_forward()
        tx, ty = self.menu_titles()[MENU_TITLES.index(name)]
        self.desktop.click(self.window, tx, ty)
        return self.desktop.wait_window(name)

    def choose(self, menu, item):
        """Opens the menu and chooses the item with the keyboard, as a user does: its first
        letters move to it, Enter chooses it. Returns once the pop-up has closed."""
        self.open_menu(menu)
        self.desktop.type(item[0].lower())
        self.desktop.key("Return")
        self.desktop.wait_no_window(menu)
