// Colour values of the configuration file: six hexadecimal digits, red, green, blue.
#pragma once

#include <interface/GraphicsDefs.h>

// Sets red, green and blue of color from text. Does nothing when text is null or not exactly
// six characters long; alpha is never touched.
void ParseColor(const char* text, rgb_color& color);
