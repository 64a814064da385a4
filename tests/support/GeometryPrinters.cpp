/*
 * Prints rectangles and points as coordinates in parentheses, through the PrintTo overloads
 * GoogleTest looks up.
 */
#include "tests/support/GeometryPrinters.h"

void PrintTo(const BRect& r, std::ostream* out) {
    *out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

void PrintTo(const BPoint& p, std::ostream* out) {
    *out << "(" << p.x << ", " << p.y << ")";
}
