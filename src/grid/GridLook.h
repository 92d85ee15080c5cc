#pragma once

#include "grid/GridModel.h"

#include <QRgb>

#include <charconv>
#include <cstddef>
#include <cstdint>

// What the grid shows for its data: the colours, the result labels and the number texts.
// Shared by the painter, which draws them, and the change tracking, which compares them.
namespace kp::look {

constexpr QRgb kWhite = qRgb(255, 255, 255);
constexpr QRgb kEmptyGrey = qRgb(200, 200, 200);
constexpr QRgb kFrame = qRgb(100, 100, 100);
constexpr QRgb kAbove = qRgb(255, 200, 200);
constexpr QRgb kBelow = qRgb(255, 255, 200);
constexpr QRgb kWithin = qRgb(200, 255, 200);
constexpr QRgb kLiveBar = qRgb(150, 150, 255);
constexpr QRgb kMarkedBar = qRgb(100, 255, 100);
constexpr QRgb kReference = qRgb(255, 0, 0);
constexpr QRgb kHatch = qRgb(155, 155, 155);
constexpr QRgb kValueText = qRgb(255, 50, 50);
constexpr QRgb kDiffAbove = qRgb(255, 50, 50);
constexpr QRgb kDiffBelow = qRgb(255, 255, 50);
constexpr QRgb kDiffWithin = qRgb(50, 155, 50);
constexpr QRgb kNumberText = qRgb(50, 50, 150);
constexpr QRgb kFailText = qRgb(250, 50, 50);
constexpr QRgb kPassText = qRgb(50, 150, 50);
constexpr QRgb kLoadText = qRgb(150, 150, 150);

inline const char* ResultLabel(CellResult result) {
    return result == CellFail ? "FAIL" : result == CellLoad ? "LOAD" : "PASS";
}

// The channel-number tile of a switched-on channel, by where its live value lies.
inline QRgb TileFill(const GridCell& cell, size_t k) {
    return cell.liveValue[k] > cell.thresholdHigh[k]  ? kAbove
           : cell.liveValue[k] < cell.thresholdLow[k] ? kBelow
                                                      : kWithin;
}

inline QRgb DifferenceColour(const GridCell& cell, size_t k) {
    return cell.liveValue[k] > cell.thresholdHigh[k]  ? kDiffAbove
           : cell.liveValue[k] < cell.thresholdLow[k] ? kDiffBelow
                                                      : kDiffWithin;
}

// "%d" of v, without the cost of a formatted print for thousands of labels a frame.
inline int Format(char (&text)[24], int64_t v) {
    const auto end = std::to_chars(text, text + sizeof text - 1, v).ptr;
    *end = '\0';
    return static_cast<int>(end - text);
}

inline int FormatDifference(char (&text)[24], const GridCell& cell, size_t k) {
    // Widened so that values at the ends of the int32 range cannot overflow.
    return Format(text, int64_t{cell.liveValue[k]} - int64_t{cell.refData[k]});
}

} // namespace kp::look
