// The keyboard of a chat window, installed as a common filter so that it sees every message
// before the window dispatches it: Enter sends the typed line (unless the input method still
// holds unconfirmed text), Tab completes a name and Up and Down walk the lines sent, keys typed
// in the output pane go to the input line, and Command
// with ',' '<' or '.' '>' switches to the previous or next chat window.
#pragma once

#include <string>

#include <app/MessageFilter.h>

class BTextView;
class InlineTextView;
class KOrvellWindow;

class KOrvellFilter : public BMessageFilter {
public:
    KOrvellFilter();
    ~KOrvellFilter() override;

    filter_result Filter(BMessage* message, BHandler** target) override;

private:
    // Each step answers whether it decided the message's fate, and how.
    static bool SwitchWindow(KOrvellWindow* window, int8 byte, filter_result* result);
    // Scrolling keys go to the output pane, wherever the focus is.
    static bool ScrollKey(KOrvellWindow* window, int32 rawChar, const std::string& name,
                          BHandler** target);
    static filter_result InputKey(KOrvellWindow* window, InlineTextView* input, int32 rawChar,
                                  uint32 modifiers);
    static filter_result OutputKey(KOrvellWindow* window, int32 rawChar, uint32 modifiers,
                                   BHandler** target);
};
