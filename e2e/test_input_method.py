"""Japanese typed for real: fcitx5 with Mozc on the test's display, romaji typed into the
channel window's input line and converted to kanji. The unconfirmed conversion is drawn in the
line itself; the first Enter confirms it and sends nothing, the second sends the kanji, which the
other client receives as correct ISO-2022-JP. (The recipe, and why each step is needed, is in
docs/input-method.md.)"""

from harness import ChatWindow, E2ETestCase
from harness.chat import SCROLL_BAR
from harness.proc import wait_until

NICK = "Tester"
CHANNEL = "#test"
# The input line: the bottom rows of the window, below the output pane.
INPUT_ROWS = 20
# Three kanji change far more pixels than a blinking caret does.
PREEDIT_PIXELS = 120
PREEDIT_WIDTH = 24
# The underline of unconfirmed text: an unbroken dark run under the kanji, longer than any
# stroke of a glyph, which ends at the glyph's side.
UNDERLINE_RUN = 28
INK = 128


def changed_columns(before, after, width):
    """The columns of two equal RGB captures, `width` pixels wide, where any pixel differs."""
    columns = set()
    for i in range(0, len(before), 3):
        if before[i:i + 3] != after[i:i + 3]:
            columns.add((i // 3) % width)
    return sorted(columns)


def underlined(rgb, width):
    """Whether some row of the capture holds an unbroken dark run of UNDERLINE_RUN pixels."""
    for row in range(len(rgb) // 3 // width):
        run = 0
        for x in range(width):
            i = (row * width + x) * 3
            run = run + 1 if max(rgb[i:i + 3]) < INK else 0
            if run >= UNDERLINE_RUN:
                return True
    return False


class RealInputMethod(E2ETestCase):
    def test_romaji_converted_confirmed_then_sent(self):
        user, desktop, method = self.start_japanese_desktop()
        server = self.start_server()
        peer = self.start_peer(server, "kei", channels=[CHANNEL])
        _, client, private = self.start_orvellan(server, nick=NICK, user=user, desktop=desktop,
                                                 extra_env=method.client_env(),
                                                 startup=[f"JOIN {CHANNEL}"])
        private.key("ctrl+k")
        channel = ChatWindow.wait(desktop, CHANNEL)
        peer.expect(command="JOIN", nick=NICK)

        channel.focus_input()
        method.switch_on(desktop)
        x, y, width, height = desktop.geometry(channel.window)
        line_area = (x, y + height - INPUT_ROWS, width - SCROLL_BAR, INPUT_ROWS)
        empty_line = desktop.pixels(*line_area)
        self.assertFalse(underlined(empty_line, line_area[2]), "the empty line has no underline")

        # Romaji, then Space: Mozc's conversion, still unconfirmed, drawn inline at the caret.
        desktop.type("nihongo")
        desktop.key("space")

        def preedit_drawn():
            now = desktop.pixels(*line_area)
            columns = changed_columns(empty_line, now, line_area[2])
            return columns if len(columns) >= PREEDIT_WIDTH and underlined(now, line_area[2]) \
                else None

        columns = wait_until(preedit_drawn, 15, "the conversion drawn in the input line")
        self.save_screenshot(desktop, "input-method-conversion.png")
        shown = desktop.pixels(*line_area)
        changed = sum(1 for i in range(0, len(shown), 3) if shown[i:i + 3] != empty_line[i:i + 3])
        self.assertGreaterEqual(changed, PREEDIT_PIXELS)
        self.assertLess(columns[0], width // 4, "drawn from the start of the line, at the caret")

        # The first Enter goes to the input method, which confirms the kanji: they stay in the
        # line, no longer underlined, and nothing is sent.
        desktop.key("Return")

        def confirmed():
            now = desktop.pixels(*line_area)
            return (not underlined(now, line_area[2]) and
                    len(changed_columns(empty_line, now, line_area[2])) >= PREEDIT_WIDTH)

        wait_until(confirmed, 10, "the confirmed kanji in the line, without the underline")
        peer.silent(2, command="PRIVMSG")

        # The second Enter sends the line.
        desktop.key("Return")
        line = peer.expect_privmsg(CHANNEL, "日本語")
        self.assertEqual(NICK, line.nick)
        self.assertIn(b"\x1b$B", line.raw)
        channel.wait_lines(f">{NICK}< 日本語")
        self.assertTrue(client.running())


if __name__ == "__main__":
    import unittest
    unittest.main()
