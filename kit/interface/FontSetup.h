// Called once the display server is open: be_plain_font and its kin become the desktop's
// fonts, and the list of installed families is read.
#pragma once

void setup_desktop_fonts();
