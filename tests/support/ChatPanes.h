// The panes of a chat window, and what they hold and which has the focus, read under the
// window's lock (nothing, when the window has gone).
#pragma once

#include <string>

class BTextView;
class InlineTextView;
class KOrvellView;
class KOrvellWindow;

// Found by name; call with the window locked.
BTextView* OutputOf(KOrvellWindow* window);
InlineTextView* InputOf(KOrvellWindow* window);
KOrvellView* ChatViewOf(KOrvellWindow* window);

std::string OutputText(KOrvellWindow* window);
std::string InputText(KOrvellWindow* window);
// The name of the focus view; empty when nothing has the focus.
std::string FocusName(KOrvellWindow* window);
