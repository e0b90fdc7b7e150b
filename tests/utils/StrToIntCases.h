// Known answers of the platform's integer conversion, shared by the unit test and the
// native sanitizer run (which catches any signed overflow on the edge values).
#pragma once

#include <climits>

struct TStrToIntCase {
    const char* text;
    bool ok;
    int value;
};

inline constexpr TStrToIntCase kStrToIntCases[] = {
    {"0", true, 0},
    {"-2147483648", true, INT_MIN},
    {"2147483647", true, INT_MAX},
    {"+7", true, 7},
    {" 42 ", true, 42},
    {"-0", true, 0},
    {"2147483648", false, 0},
    {"-2147483649", false, 0},
    {"99999999999999999999999", false, 0},
    {"12a", false, 0},
    {"", false, 0},
    {"-", false, 0},
    {"1 2", false, 0},
    {"- 5", false, 0},
    {"--5", false, 0},
    // Hexadecimal: "$", "x", "0x" in either case, up to eight digits, the whole unsigned range.
    {"$FF", true, 255},
    {"x1F", true, 31},
    {"X1f", true, 31},
    {"0x7fffffff", true, INT_MAX},
    {"0XFFFFFFFF", true, -1},
    {"$80000000", true, INT_MIN},
    {"$D202EF8D", true, -771559539},
    {"-$80000000", true, INT_MIN},
    {"-$1", true, -1},
    {"-x10", true, -16},
    {"-$FFFFFFFF", true, 1},
    {"$00000001", true, 1},
    {"x1f", true, 31},
    {"X10", true, 16},
    {"0xFFFFFFFF", true, -1},
    {"$CBF43926", true, -873187034},
    {"$100000000", false, 0},
    {"3421780262", false, 0},
    {"$123456789", false, 0},
    {"$", false, 0},
    {"x", false, 0},
    {"0x", false, 0},
    {"$G", false, 0},
    {"0x-1", false, 0},
    {"$-1", false, 0},
    {"1x5", false, 0},
    {"00x5", false, 0},
};
