/*
 * Translates between Mac virtual key codes and evdev key positions by scanning one table in either
 * direction, and turns Mac event flags into modifier positions. Both lookups read the same pairs,
 * so a key added there works both ways. The positions are plain evdev codes: an X keycode still
 * needs xKeycodeOffset added.
 */
#include "platform/MacKeys.h"

#include <array>
#include <utility>

namespace {

// Mac virtual key code → evdev code, by key position (US ANSI positions; 10 is the ISO key beside the left
// Shift). Keys of the Mac with no PC counterpart (the Fn key, say) are absent.
constexpr std::array<std::pair<quint16, quint16>, 85> positions{{
    {0, 30},    {1, 31},    {2, 32},    {3, 33},    {4, 35},   {5, 34},    {6, 44},   {7, 45},    {8, 46},
    {9, 47},    {10, 86},   {11, 48},   {12, 16},   {13, 17},  {14, 18},   {15, 19},  {16, 21},   {17, 20},
    {18, 2},    {19, 3},    {20, 4},    {21, 5},    {22, 7},   {23, 6},    {24, 13},  {25, 10},   {26, 8},
    {27, 12},   {28, 9},    {29, 11},   {30, 27},   {31, 24},  {32, 22},   {33, 26},  {34, 23},   {35, 25},
    {36, 28},   {37, 38},   {38, 36},   {39, 40},   {40, 37},  {41, 39},   {42, 43},  {43, 51},   {44, 53},
    {45, 49},   {46, 50},   {47, 52},   {48, 15},   {49, 57},  {50, 41},   {51, 14},  {53, 1},    {54, 126},
    {55, 125},  {56, 42},   {57, 58},   {58, 56},   {59, 29},  {60, 54},   {61, 100}, {62, 97},   {76, 96},
    {96, 63},   {97, 64},   {98, 65},   {99, 61},   {100, 66}, {101, 67},  {103, 87}, {109, 68},  {111, 88},
    {114, 110}, {115, 102}, {116, 104}, {117, 111}, {118, 62}, {119, 107}, {120, 60}, {121, 109}, {122, 59},
    {123, 105}, {124, 106}, {125, 108}, {126, 103},
}};

} // namespace

namespace MacKeys {

std::optional<quint16> evdevCode(quint16 macKeyCode)
{
    for (const auto& [mac, evdev] : positions)
        if (mac == macKeyCode)
            return evdev;
    return std::nullopt;
}

std::optional<quint16> macKeyCode(quint16 evdevCode)
{
    for (const auto& [mac, evdev] : positions)
        if (evdev == evdevCode)
            return mac;
    // Absence can't be reported as 0, because 0 is a real Mac code: position 30 gives 0, while
    // position 164 has no entry and gives nullopt.
    return std::nullopt;
}

QVarLengthArray<quint16, 3> evdevModifiers(quint64 flags)
{
    QVarLengthArray<quint16, 3> modifiers;
    // One test covers both flags, so command and control together press Control once, not twice.
    // Command with shift gives {29, 42}.
    if (flags & (commandFlag | controlFlag))
        modifiers.append(evdevLeftControl);
    if (flags & optionFlag)
        modifiers.append(evdevLeftAlt);
    if (flags & shiftFlag)
        modifiers.append(evdevLeftShift);
    return modifiers;
}

} // namespace MacKeys
