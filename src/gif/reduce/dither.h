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

#include <cstdint>
#include <memory>
#include <vector>

class TColorLookup;

// The nearest-colour engine and base of every other engine: no error is stored or spread.
class TDitherEngine : public TObject {
public:
    // `lookup` is used for every pixel and must outlive the engine; its ColorCount must be above 0.
    TDitherEngine(int width, TColorLookup& lookup);
    std::string ClassName() const override { return "TDitherEngine"; }

    // Gives the palette index for the pixel at CurrentColumn() and the colour that index stands
    // for, and moves CurrentColumn() by Step(). The caller passes the pixel's own colour.
    virtual std::uint8_t QuantizePixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                       std::uint8_t& matchedRed, std::uint8_t& matchedGreen,
                                       std::uint8_t& matchedBlue);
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

    std::uint8_t QuantizePixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                               std::uint8_t& matchedRed, std::uint8_t& matchedGreen,
                               std::uint8_t& matchedBlue) override;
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
// supplies its kernel in SpreadError.
class T5by3Ditherer : public TDitherEngine {
public:
    T5by3Ditherer(int width, TColorLookup& lookup);
    std::string ClassName() const override { return "T5by3Ditherer"; }

    std::uint8_t QuantizePixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                               std::uint8_t& matchedRed, std::uint8_t& matchedGreen,
                               std::uint8_t& matchedBlue) override;
    void StartNextRow() override;

    std::int32_t PendingError(int row, int channel, int column) const { return ErrorRows.Slot(row, channel, column); }
    int Denominator() const { return FDenominator; }

protected:
    // Adds `error` (not zero) times the kernel's weights around the three cursors of a channel.
    virtual void SpreadError(std::int32_t* currentRow, std::int32_t* nextRow, int error,
                             std::int32_t* secondNextRow) = 0;
    void SkipErrorSlot() override;

    TErrorRows ErrorRows;
    int Step2 = 2;
    int FDenominator = 1;
};

class TStuckiDitherer : public T5by3Ditherer {
public:
    TStuckiDitherer(int width, TColorLookup& lookup);
    std::string ClassName() const override { return "TStuckiDitherer"; }

protected:
    void SpreadError(std::int32_t* currentRow, std::int32_t* nextRow, int error,
                     std::int32_t* secondNextRow) override;
};

class TSierraDitherer : public T5by3Ditherer {
public:
    TSierraDitherer(int width, TColorLookup& lookup);
    std::string ClassName() const override { return "TSierraDitherer"; }

protected:
    void SpreadError(std::int32_t* currentRow, std::int32_t* nextRow, int error,
                     std::int32_t* secondNextRow) override;
};

// Jarvis, Judice and Ninke.
class TJaJuNiDitherer : public T5by3Ditherer {
public:
    TJaJuNiDitherer(int width, TColorLookup& lookup);
    std::string ClassName() const override { return "TJaJuNiDitherer"; }

protected:
    void SpreadError(std::int32_t* currentRow, std::int32_t* nextRow, int error,
                     std::int32_t* secondNextRow) override;
};

// Stevenson and Arce: 4 rows by 7 columns, denominator 200.
class TSteveArcheDitherer : public TDitherEngine {
public:
    TSteveArcheDitherer(int width, TColorLookup& lookup);
    std::string ClassName() const override { return "TSteveArcheDitherer"; }

    std::uint8_t QuantizePixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                               std::uint8_t& matchedRed, std::uint8_t& matchedGreen,
                               std::uint8_t& matchedBlue) override;
    void StartNextRow() override;

    std::int32_t PendingError(int row, int channel, int column) const { return ErrorRows.Slot(row, channel, column); }

protected:
    void SkipErrorSlot() override;

private:
    TErrorRows ErrorRows;
    int Step2 = 2;
    int Step3 = 3;
};

// Burkes: 2 rows by 5 columns, denominator 32.
class TBurkesDitherer : public TDitherEngine {
public:
    TBurkesDitherer(int width, TColorLookup& lookup);
    std::string ClassName() const override { return "TBurkesDitherer"; }

    std::uint8_t QuantizePixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                               std::uint8_t& matchedRed, std::uint8_t& matchedGreen,
                               std::uint8_t& matchedBlue) override;
    void StartNextRow() override;

    std::int32_t PendingError(int row, int channel, int column) const { return ErrorRows.Slot(row, channel, column); }

protected:
    void SkipErrorSlot() override;

private:
    TErrorRows ErrorRows;
    int Step2 = 2;
};

// The engine a dither kind names, for a picture `width` pixels wide; none for a value that
// names no engine (above Burkes).
std::unique_ptr<TDitherEngine> CreateDitherEngine(TDitherKind kind, int width, TColorLookup& lookup);
