/*
 * Gathers what the drawing of a frame looks up again and again: channel edges per column and per
 * row, then the text faces, and for each cell its boxes and ink spans. The geometry is copied
 * first because the boxes and fonts are read from it. The glyph cache is trimmed before the first
 * face is fetched, so the pointers kept here date from after the trim.
 */
#include "grid/GridFrame.h"

#include "grid/raster/GlyphCache.h"

#include <string_view>

namespace kp {

namespace {

constexpr std::string_view kDigits = "0123456789-";
// "%d" of an int32, and of the difference of two ("-4294967295").
constexpr int kLongestNumber = 11;

// A null face gives an empty span, so the constructor needs no check of its own.
GridRect Span(GlyphFace* face, std::string_view set, int chars) {
    return face == nullptr ? GridRect{} : face->InkSpan(set, chars);
}

} // namespace

GridFrame::GridFrame(const GridGeometry& geometry, GlyphCache& glyphs) : g(geometry) {
    glyphs.Trim();
    horizontalLines = g.HorizontalLines();
    verticalLines = g.VerticalLines();
    for (int column = 0; column < g.Columns(); ++column) {
        for (int k = 0; k < kGridChannels; ++k)
            across[static_cast<size_t>(column)][static_cast<size_t>(k)] = g.Across(column, k);
    }
    for (int row = 0; row < g.Rows(); ++row)
        down[static_cast<size_t>(row)] = g.Down(row);
    valueFace = glyphs.Get(g.ValueFont());
    diffFace = glyphs.Get(g.DifferenceFont());
    valueSpan = Span(valueFace, kDigits, kLongestNumber);
    diffSpan = Span(diffFace, kDigits, kLongestNumber);
    for (int row = 0; row < g.Rows(); ++row) {
        for (int column = 0; column < g.Columns(); ++column) {
            // Cells lie row by row at the current column count: with 3 columns, row 1, column 2 is
            // entry 5.
            const auto i = static_cast<size_t>(row * g.Columns() + column);
            numberFace[i] = glyphs.Get(g.ChannelNumberFont(column, row));
            resultFace[i] = glyphs.Get(g.ResultFont(column, row));
            resultBox[i] = g.ResultBox(column, row);
            stripBox[i] = g.StripBox(column, row);
            resultFill[i] = g.ResultFill(column, row);
            resultText[i] = g.ResultTextPosition(column, row);
            numberSpan[i] = Span(numberFace[i], kDigits, 2);
            // The set holds the letters of PASS, FAIL and LOAD, each four characters long.
            resultSpan[i] = Span(resultFace[i], "PASFILOD", 4);
        }
    }
}

GridRect TextInk(GlyphFace* face, GridPoint p, const char* text) {
    return face == nullptr ? GridRect{} : face->TextBounds(p, text);
}

} // namespace kp
