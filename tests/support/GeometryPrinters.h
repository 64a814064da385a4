// So that a failed comparison of rectangles or points shows both sides.
#pragma once

#include <ostream>

#include <interface/Point.h>
#include <interface/Rect.h>

void PrintTo(const BRect& rect, std::ostream* out);
void PrintTo(const BPoint& point, std::ostream* out);
