// A point in a coordinate system whose y axis points down.
#pragma once

// Holds two float coordinates and adds, subtracts and compares them one by one, so the same type
// serves as a position and as the offset between two positions.
struct BPoint {
    float x = 0;
    float y = 0;

    constexpr BPoint() = default;
    constexpr BPoint(float x, float y) : x(x), y(y) {}

    void Set(float newX, float newY) {
        x = newX;
        y = newY;
    }
    constexpr BPoint operator+(const BPoint& other) const { return {x + other.x, y + other.y}; }
    constexpr BPoint operator-(const BPoint& other) const { return {x - other.x, y - other.y}; }
    BPoint& operator+=(const BPoint& other) {
        x += other.x;
        y += other.y;
        return *this;
    }
    BPoint& operator-=(const BPoint& other) {
        x -= other.x;
        y -= other.y;
        return *this;
    }
    // Compares the floats exactly; points that differ only by rounding are unequal.
    constexpr bool operator==(const BPoint&) const = default;
};

constexpr BPoint B_ORIGIN(0, 0);
