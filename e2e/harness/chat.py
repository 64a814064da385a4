"""One of the client's chat windows, as the user sees it: the output pane above, the one-line
input pane along the bottom edge, found by where they are drawn, not by asking the program."""

from .proc import wait_until

# The input pane is one line high (about 20 pixels at the default size) on the bottom edge;
# the output pane fills the rest below the menu bar, less the scroll bar's 14 columns.
INPUT_FROM_BOTTOM = 6
SCROLL_BAR = 14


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

    def focus_input(self):
        width, height = self.size()
        self.desktop.focus(self.window)
        self.desktop.click(self.window, width // 2, height - INPUT_FROM_BOTTOM)

    def output_text(self):
        """The whole output pane, copied through the clipboard; the focus goes back to the
        input pane afterwards, where a user would type next."""
        width, height = self.size()
        self.desktop.focus(self.window)
        text = self.desktop.copy_text(self.window, (width - SCROLL_BAR) // 2, height // 2)
        self.focus_input()
        return text

    def wait_output(self, wanted, timeout=15):
        """The output text once it contains `wanted` (a string) or satisfies it (a callable)."""
        test = wanted if callable(wanted) else (lambda text: wanted in text)
        last = [""]

        def check():
            last[0] = self.output_text()
            return last[0] if test(last[0]) else None

        return wait_until(check, timeout, lambda: f"{wanted!r} in the output of "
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
