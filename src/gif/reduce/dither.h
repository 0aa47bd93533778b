// Dithering engines: turn the pixels of one picture, one at a time and in serpentine order, into
// palette indexes. The error-diffusion engines spread the difference between a pixel's colour and
// the palette colour it got over pixels not yet processed, so that areas keep their average colour.
//
// Calling protocol, for each row from top to bottom: start at CurrentColumn() (0 on left-to-right
// rows, width - 1 on right-to-left rows); while CurrentColumn() lies within 0 .. width - 1 call
// QuantizePixel (or SkipPixel) for the pixel at that column; then call StartNextRow.
#pragma once

#include "gif/settings.h"
#include "platform/graphics.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace animora {

class TColorLookup;

// One tap of an error-diffusion kernel: `Weight` parts of a pixel's error go to the pixel `Down`
// rows down and `Ahead` pixels further in the direction of travel (negative: behind).
struct TDitherTap {
    int Down;
    int Ahead;
    int Weight;
};

// An error-diffusion kernel: its taps, and the denominator their weights add up to. The engines
// spread errors by these tables, unrolled at compile time.
template <std::size_t TapCount>
struct TDitherKernel {
    int Denominator;
    std::array<TDitherTap, TapCount> Taps;

    // The rows errors reach, the current one included.
    constexpr int Rows() const
    {
        int rows = 1;
        for (const TDitherTap& tap : Taps)
            rows = tap.Down + 1 > rows ? tap.Down + 1 : rows;
        return rows;
    }
    // The furthest a tap reaches sideways: the margin an error row needs on each side.
    constexpr int Reach() const
    {
        int reach = 0;
        for (const TDitherTap& tap : Taps)
            reach = tap.Ahead > reach ? tap.Ahead : -tap.Ahead > reach ? -tap.Ahead : reach;
        return reach;
    }
    // The weight at (below, ahead); 0 where the kernel has no tap.
    constexpr int Weight(int below, int ahead) const
    {
        for (const TDitherTap& tap : Taps)
            if (tap.Down == below && tap.Ahead == ahead)
                return tap.Weight;
        return 0;
    }
    constexpr int WeightSum() const
    {
        int sum = 0;
        for (const TDitherTap& tap : Taps)
            sum += tap.Weight;
        return sum;
    }
};

// The kernels, one tap per line: {rows below, pixels ahead, weight}.
// clang-format off
namespace DitherKernels {

inline constexpr TDitherKernel<4> FloydSteinberg = {16, {{
    {0,  1,  7},
    {1, -1,  3},
    {1,  0,  5},
    {1,  1,  1},
}}};

inline constexpr TDitherKernel<12> Stucki = {42, {{
    {0,  1,  8},
    {0,  2,  4},
    {1, -2,  2},
    {1, -1,  4},
    {1,  0,  8},
    {1,  1,  4},
    {1,  2,  2},
    {2, -2,  1},
    {2, -1,  2},
    {2,  0,  4},
    {2,  1,  2},
    {2,  2,  1},
}}};

inline constexpr TDitherKernel<10> Sierra = {32, {{
    {0,  1,  5},
    {0,  2,  3},
    {1, -2,  2},
    {1, -1,  4},
    {1,  0,  5},
    {1,  1,  4},
    {1,  2,  2},
    {2, -1,  2},
    {2,  0,  3},
    {2,  1,  2},
}}};

inline constexpr TDitherKernel<12> JarvisJudiceNinke = {48, {{
    {0,  1,  7},
    {0,  2,  5},
    {1, -2,  3},
    {1, -1,  5},
    {1,  0,  7},
    {1,  1,  5},
    {1,  2,  3},
    {2, -2,  1},
    {2, -1,  3},
    {2,  0,  5},
    {2,  1,  3},
    {2,  2,  1},
}}};

inline constexpr TDitherKernel<12> StevensonArce = {200, {{
    {0,  2, 32},
    {1, -3, 12},
    {1, -1, 26},
    {1,  1, 30},
    {1,  3, 16},
    {2, -2, 12},
    {2,  0, 26},
    {2,  2, 12},
    {3, -3,  5},
    {3, -1, 12},
    {3,  1, 12},
    {3,  3,  5},
}}};

inline constexpr TDitherKernel<7> Burkes = {32, {{
    {0,  1,  8},
    {0,  2,  4},
    {1, -2,  2},
    {1, -1,  4},
    {1,  0,  8},
    {1,  1,  4},
    {1,  2,  2},
}}};

} // namespace DitherKernels
// clang-format on

// The nearest-colour engine and base of every other engine: no error is stored or spread.
class TDitherEngine : public TObject {
public:
    // `lookup` is used for every pixel and must outlive the engine; its ColorCount must be above 0.
    TDitherEngine(int width, TColorLookup& lookup);
    std::string ClassName() const override { return "TDitherEngine"; }

    // Gives the palette index for the pixel at CurrentColumn() and the colour that index stands
    // for, and moves CurrentColumn() by Step(). The caller passes the pixel's own colour.
    virtual std::uint8_t QuantizePixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                       std::uint8_t& matchedRed, std::uint8_t& matchedGreen, std::uint8_t& matchedBlue);
    // Called once after each row: reverses the direction and prepares the next row.
    virtual void StartNextRow();
    // Passes over the pixel at CurrentColumn() (a transparent pixel) without a lookup. The pixel
    // takes no error and spreads none; the errors of the pixels around it stay in their columns.
    void SkipPixel();

    int Step() const { return FStep; }
    int CurrentColumn() const { return FCurrentColumn; }
    int RowWidth() const { return FRowWidth; }

protected:
    // Lets an error-diffusion engine move its error cursors past a skipped pixel.
    virtual void SkipErrorSlot() {}

    int FStep = 1;
    int FCurrentColumn = 0;
    TColorLookup& Matcher;
    int FRowWidth;
};

// The accumulated errors of one error-diffusion engine: for each row that errors can reach
// (row 0 is the current row), one buffer per channel (red, green, blue) of width + 2 x margin
// slots, and a cursor per buffer on the slot of the current pixel. The margins take the errors
// that fall beyond the picture's edges, so kernels write at fixed offsets without tests; they are
// never read for a pixel and are cleared with their row.
class TErrorRows {
public:
    TErrorRows(int rowCount, int width, int margin);

    // The cursor of `row` (0 = current) for `channel` (0 red, 1 green, 2 blue).
    std::int32_t* Cursor(int row, int channel) { return Cursors[row * 3 + channel]; }
    // Moves every cursor one slot in the direction of `step`.
    void Advance(int step);
    // Clears the finished row 0, moves the later rows up (the last row takes the cleared
    // buffers) and puts every cursor on the first column of the next row, whose direction
    // of travel is `newStep`.
    void StartNextRow(int newStep);
    // Puts every cursor on the first column of a row whose direction of travel is `step`,
    // keeping the buffers' content.
    void PlaceCursors(int step);
    // The slot of `column` in the buffer of `row` and `channel`.
    std::int32_t Slot(int row, int channel, int column) const
    {
        return ErrorRows[row * 3 + channel][std::size_t(column + Margin)];
    }

private:
    int Width;
    int Margin;
    std::vector<std::vector<std::int32_t>> ErrorRows;
    std::vector<std::int32_t*> Cursors;
};

// Floyd-Steinberg: 7/16 of a pixel's error to the next pixel of the row and, in the next row,
// 3/16 one pixel behind, 5/16 straight below and 1/16 one pixel ahead of the pixel's column.
// One error row per channel suffices: the next-row errors are gathered in three carries that
// move along with the pixel, and each slot is refilled for the next row once it has been read.
class TFloydSteinbergDitherer : public TDitherEngine {
public:
    TFloydSteinbergDitherer(int width, TColorLookup& lookup);
    std::string ClassName() const override { return "TFloydSteinbergDitherer"; }

    std::uint8_t QuantizePixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& matchedRed,
                               std::uint8_t& matchedGreen, std::uint8_t& matchedBlue) override;
    void StartNextRow() override;

    // The accumulated error waiting in the error row for `column` of the current row.
    std::int32_t PendingError(int channel, int column) const { return ErrorRows.Slot(0, channel, column); }

protected:
    void SkipErrorSlot() override;

private:
    void ShiftCarries(int channel, int error);

    TErrorRows ErrorRows;
    std::int32_t CarryRight[3] = {};
    std::int32_t CarryBelow[3] = {};
    std::int32_t CarryBelowBack[3] = {};
};

// The engines with a kernel of 3 rows by 5 columns; each descendant only sets Denominator and
// supplies its kernel (a table of DitherKernels) in SpreadError.
class T5by3Ditherer : public TDitherEngine {
public:
    T5by3Ditherer(int width, TColorLookup& lookup);
    std::string ClassName() const override { return "T5by3Ditherer"; }

    std::uint8_t QuantizePixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& matchedRed,
                               std::uint8_t& matchedGreen, std::uint8_t& matchedBlue) override;
    void StartNextRow() override;

    std::int32_t PendingError(int row, int channel, int column) const { return ErrorRows.Slot(row, channel, column); }
    int Denominator() const { return FDenominator; }

protected:
    // Adds `error` (not zero) times the kernel's weights around the three cursors of a channel.
    virtual void SpreadError(std::int32_t* currentRow, std::int32_t* nextRow, int error,
                             std::int32_t* secondNextRow) = 0;
    void SkipErrorSlot() override;

    TErrorRows ErrorRows;
    int FDenominator = 1;
};

class TStuckiDitherer : public T5by3Ditherer {
public:
    TStuckiDitherer(int width, TColorLookup& lookup);
    std::string ClassName() const override { return "TStuckiDitherer"; }

protected:
    void SpreadError(std::int32_t* currentRow, std::int32_t* nextRow, int error, std::int32_t* secondNextRow) override;
};

class TSierraDitherer : public T5by3Ditherer {
public:
    TSierraDitherer(int width, TColorLookup& lookup);
    std::string ClassName() const override { return "TSierraDitherer"; }

protected:
    void SpreadError(std::int32_t* currentRow, std::int32_t* nextRow, int error, std::int32_t* secondNextRow) override;
};

// Jarvis, Judice and Ninke.
class TJaJuNiDitherer : public T5by3Ditherer {
public:
    TJaJuNiDitherer(int width, TColorLookup& lookup);
    std::string ClassName() const override { return "TJaJuNiDitherer"; }

protected:
    void SpreadError(std::int32_t* currentRow, std::int32_t* nextRow, int error, std::int32_t* secondNextRow) override;
};

// Stevenson and Arce: 4 rows by 7 columns, denominator 200.
class TSteveArcheDitherer : public TDitherEngine {
public:
    TSteveArcheDitherer(int width, TColorLookup& lookup);
    std::string ClassName() const override { return "TSteveArcheDitherer"; }

    std::uint8_t QuantizePixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& matchedRed,
                               std::uint8_t& matchedGreen, std::uint8_t& matchedBlue) override;
    void StartNextRow() override;

    std::int32_t PendingError(int row, int channel, int column) const { return ErrorRows.Slot(row, channel, column); }

protected:
    void SkipErrorSlot() override;

private:
    TErrorRows ErrorRows;
};

// Burkes: 2 rows by 5 columns, denominator 32.
class TBurkesDitherer : public TDitherEngine {
public:
    TBurkesDitherer(int width, TColorLookup& lookup);
    std::string ClassName() const override { return "TBurkesDitherer"; }

    std::uint8_t QuantizePixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& matchedRed,
                               std::uint8_t& matchedGreen, std::uint8_t& matchedBlue) override;
    void StartNextRow() override;

    std::int32_t PendingError(int row, int channel, int column) const { return ErrorRows.Slot(row, channel, column); }

protected:
    void SkipErrorSlot() override;

private:
    TErrorRows ErrorRows;
};

// The engine a dither kind names, for a picture `width` pixels wide; none for a value that
// names no engine (one not in AllDitherKinds).
std::unique_ptr<TDitherEngine> CreateDitherEngine(TDitherKind kind, int width, TColorLookup& lookup);

} // namespace animora
