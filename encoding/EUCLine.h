// The first of the two steps from the program's UTF-8 to the JIS of the wire: the EUC form of
// a whole outgoing line, cut to the limit. EUCToJIS is the second.
#pragma once

#include <string_view>

#include <support/SupportDefs.h>

// Writes the EUC form of the line into destination, which has room for kEUCLineCapacity bytes,
// and returns its length. An ESC in the text becomes the geta mark. A line whose EUC form is
// longer is cut at the last whole character that fits short of its line end (the trailing CR
// and LF), which then follows it; a line that fits is converted as it stands.
int32 LineToEUC(std::string_view utf8, char* destination);
