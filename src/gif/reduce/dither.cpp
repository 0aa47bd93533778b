#include "gif/reduce/dither.h"

#include "gif/reduce/lookup.h"
#include "platform/errors.h"

#include <algorithm>

namespace {

// The colour a pixel is quantized to: its own value plus the share of accumulated error that
// reaches it. The division truncates toward zero after adding half the denominator, so an
// accumulated -20/42 changes nothing while +21/42 adds 1. The result is clamped to a byte, which
// keeps every colour handed to the lookup valid however large the errors grow.
int Adjusted(int value, std::int32_t accumulated, int denominator)
{
    int adjusted = value + (accumulated + denominator / 2) / denominator;
    return std::clamp(adjusted, 0, 255);
}

// The steps every buffer engine takes for one pixel: correct the colour by the errors under the
// row-0 cursors, match it, spread each non-zero channel error with `spread`, advance the cursors.
template <typename Spread>
std::uint8_t DiffusePixel(TDitherEngine& engine, TErrorRows& rows, int denominator, const std::uint8_t (&value)[3],
                          std::uint8_t (&matched)[3], Spread spread)
{
    int adjusted[3];
    for (int channel = 0; channel < 3; ++channel)
        adjusted[channel] = Adjusted(value[channel], *rows.Cursor(0, channel), denominator);
    std::uint8_t index = engine.TDitherEngine::QuantizePixel(std::uint8_t(adjusted[0]), std::uint8_t(adjusted[1]),
                                                             std::uint8_t(adjusted[2]), matched[0], matched[1],
                                                             matched[2]);
    for (int channel = 0; channel < 3; ++channel) {
        int error = adjusted[channel] - matched[channel];
        if (error != 0)
            spread(channel, error);
    }
    rows.Advance(engine.Step());
    return index;
}

} // namespace

// ---- TDitherEngine ----

TDitherEngine::TDitherEngine(int width, TColorLookup& lookup) : Matcher(lookup), FRowWidth(width) {}

std::uint8_t TDitherEngine::QuantizePixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                          std::uint8_t& matchedRed, std::uint8_t& matchedGreen,
                                          std::uint8_t& matchedBlue)
{
    std::uint8_t index = Matcher.MatchColor(red, green, blue, matchedRed, matchedGreen, matchedBlue);
    FCurrentColumn += FStep;
    return index;
}

void TDitherEngine::StartNextRow()
{
    FStep = -FStep;
    FCurrentColumn = FStep == 1 ? 0 : FRowWidth - 1;
}

void TDitherEngine::SkipPixel()
{
    FCurrentColumn += FStep;
    SkipErrorSlot();
}

// ---- TErrorRows ----

TErrorRows::TErrorRows(int rowCount, int width, int margin) : Width(width), Margin(margin)
{
    GuardAllocation([&] {
        ErrorRows.assign(std::size_t(rowCount) * 3, std::vector<std::int32_t>(std::size_t(width + 2 * margin), 0));
        Cursors.assign(ErrorRows.size(), nullptr);
    });
    PlaceCursors(1);
}

void TErrorRows::Advance(int step)
{
    for (std::int32_t*& cursor : Cursors)
        cursor += step;
}

void TErrorRows::StartNextRow(int newStep)
{
    // The finished row's buffers, margins included, are cleared and become the last row; the
    // vectors move without copying, so this costs one clear per channel.
    for (int channel = 0; channel < 3; ++channel)
        std::fill(ErrorRows[std::size_t(channel)].begin(), ErrorRows[std::size_t(channel)].end(), 0);
    std::rotate(ErrorRows.begin(), ErrorRows.begin() + 3, ErrorRows.end());
    PlaceCursors(newStep);
}

void TErrorRows::PlaceCursors(int step)
{
    // Every row's cursor goes to the slot of the row's first column in its direction of travel.
    int firstColumn = step == 1 ? 0 : Width - 1;
    for (std::size_t i = 0; i < ErrorRows.size(); ++i)
        Cursors[i] = ErrorRows[i].data() + Margin + firstColumn;
}

// ---- TFloydSteinbergDitherer ----

// One slot of margin on each side: a pixel writes the next row's error of the column behind it,
// which for the row's first pixel lies beyond the edge.
TFloydSteinbergDitherer::TFloydSteinbergDitherer(int width, TColorLookup& lookup)
    : TDitherEngine(width, lookup), ErrorRows(1, width, 1)
{
}

void TFloydSteinbergDitherer::ShiftCarries(int channel, int error)
{
    // The slot behind the cursor has been read already; it now takes the finished next-row error
    // of that column: 1/16 from two pixels back, 5/16 from the previous pixel, 3/16 from this one.
    std::int32_t* cursor = ErrorRows.Cursor(0, channel);
    cursor[-FStep] = CarryBelowBack[channel] + 3 * error;
    CarryBelowBack[channel] = CarryBelow[channel] + 5 * error;
    CarryBelow[channel] = error;
    CarryRight[channel] = 7 * error;
}

std::uint8_t TFloydSteinbergDitherer::QuantizePixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                                    std::uint8_t& matchedRed, std::uint8_t& matchedGreen,
                                                    std::uint8_t& matchedBlue)
{
    const std::uint8_t value[3] = {red, green, blue};
    int adjusted[3];
    for (int channel = 0; channel < 3; ++channel)
        adjusted[channel] = Adjusted(value[channel], *ErrorRows.Cursor(0, channel) + CarryRight[channel], 16);
    std::uint8_t index = TDitherEngine::QuantizePixel(std::uint8_t(adjusted[0]), std::uint8_t(adjusted[1]),
                                                      std::uint8_t(adjusted[2]), matchedRed, matchedGreen,
                                                      matchedBlue);
    const int matched[3] = {matchedRed, matchedGreen, matchedBlue};
    for (int channel = 0; channel < 3; ++channel)
        ShiftCarries(channel, adjusted[channel] - matched[channel]);
    ErrorRows.Advance(FStep);
    return index;
}

void TFloydSteinbergDitherer::SkipErrorSlot()
{
    // A skipped pixel neither takes nor makes an error: the carries move on as for an error of 0.
    for (int channel = 0; channel < 3; ++channel)
        ShiftCarries(channel, 0);
    ErrorRows.Advance(FStep);
}

void TFloydSteinbergDitherer::StartNextRow()
{
    // The cursor stands one past the row's last pixel; the slot behind it, the last pixel's
    // column, still waits for the error that the carries hold.
    for (int channel = 0; channel < 3; ++channel) {
        ErrorRows.Cursor(0, channel)[-FStep] = CarryBelowBack[channel];
        CarryRight[channel] = CarryBelow[channel] = CarryBelowBack[channel] = 0;
    }
    TDitherEngine::StartNextRow();
    // The single row keeps its content: it now holds the errors for the row about to start.
    ErrorRows.PlaceCursors(FStep);
}

// ---- T5by3Ditherer and its kernels ----

T5by3Ditherer::T5by3Ditherer(int width, TColorLookup& lookup) : TDitherEngine(width, lookup), ErrorRows(3, width, 2)
{
}

std::uint8_t T5by3Ditherer::QuantizePixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                          std::uint8_t& matchedRed, std::uint8_t& matchedGreen,
                                          std::uint8_t& matchedBlue)
{
    std::uint8_t matched[3];
    std::uint8_t index = DiffusePixel(*this, ErrorRows, FDenominator, {red, green, blue}, matched,
                                      [this](int channel, int error) {
                                          SpreadError(ErrorRows.Cursor(0, channel), ErrorRows.Cursor(1, channel),
                                                      error, ErrorRows.Cursor(2, channel));
                                      });
    matchedRed = matched[0];
    matchedGreen = matched[1];
    matchedBlue = matched[2];
    return index;
}

void T5by3Ditherer::StartNextRow()
{
    TDitherEngine::StartNextRow();
    Step2 = 2 * FStep;
    ErrorRows.StartNextRow(FStep);
}

void T5by3Ditherer::SkipErrorSlot()
{
    ErrorRows.Advance(FStep);
}

TStuckiDitherer::TStuckiDitherer(int width, TColorLookup& lookup) : T5by3Ditherer(width, lookup)
{
    FDenominator = 42;
}

void TStuckiDitherer::SpreadError(std::int32_t* row0, std::int32_t* row1, int error, std::int32_t* row2)
{
    row0[FStep] += 8 * error;
    row0[Step2] += 4 * error;
    row1[-Step2] += 2 * error;
    row1[-FStep] += 4 * error;
    row1[0] += 8 * error;
    row1[FStep] += 4 * error;
    row1[Step2] += 2 * error;
    row2[-Step2] += error;
    row2[-FStep] += 2 * error;
    row2[0] += 4 * error;
    row2[FStep] += 2 * error;
    row2[Step2] += error;
}

TSierraDitherer::TSierraDitherer(int width, TColorLookup& lookup) : T5by3Ditherer(width, lookup)
{
    FDenominator = 32;
}

void TSierraDitherer::SpreadError(std::int32_t* row0, std::int32_t* row1, int error, std::int32_t* row2)
{
    row0[FStep] += 5 * error;
    row0[Step2] += 3 * error;
    row1[-Step2] += 2 * error;
    row1[-FStep] += 4 * error;
    row1[0] += 5 * error;
    row1[FStep] += 4 * error;
    row1[Step2] += 2 * error;
    row2[-FStep] += 2 * error;
    row2[0] += 3 * error;
    row2[FStep] += 2 * error;
}

TJaJuNiDitherer::TJaJuNiDitherer(int width, TColorLookup& lookup) : T5by3Ditherer(width, lookup)
{
    FDenominator = 48;
}

void TJaJuNiDitherer::SpreadError(std::int32_t* row0, std::int32_t* row1, int error, std::int32_t* row2)
{
    row0[FStep] += 7 * error;
    row0[Step2] += 5 * error;
    row1[-Step2] += 3 * error;
    row1[-FStep] += 5 * error;
    row1[0] += 7 * error;
    row1[FStep] += 5 * error;
    row1[Step2] += 3 * error;
    row2[-Step2] += error;
    row2[-FStep] += 3 * error;
    row2[0] += 5 * error;
    row2[FStep] += 3 * error;
    row2[Step2] += error;
}

// ---- TSteveArcheDitherer ----

TSteveArcheDitherer::TSteveArcheDitherer(int width, TColorLookup& lookup)
    : TDitherEngine(width, lookup), ErrorRows(4, width, 3)
{
}

std::uint8_t TSteveArcheDitherer::QuantizePixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                                std::uint8_t& matchedRed, std::uint8_t& matchedGreen,
                                                std::uint8_t& matchedBlue)
{
    std::uint8_t matched[3];
    std::uint8_t index =
        DiffusePixel(*this, ErrorRows, 200, {red, green, blue}, matched, [this](int channel, int error) {
            std::int32_t* row0 = ErrorRows.Cursor(0, channel);
            std::int32_t* row1 = ErrorRows.Cursor(1, channel);
            std::int32_t* row2 = ErrorRows.Cursor(2, channel);
            std::int32_t* row3 = ErrorRows.Cursor(3, channel);
            row0[Step2] += 32 * error;
            row1[-Step3] += 12 * error;
            row1[-FStep] += 26 * error;
            row1[FStep] += 30 * error;
            row1[Step3] += 16 * error;
            row2[-Step2] += 12 * error;
            row2[0] += 26 * error;
            row2[Step2] += 12 * error;
            row3[-Step3] += 5 * error;
            row3[-FStep] += 12 * error;
            row3[FStep] += 12 * error;
            row3[Step3] += 5 * error;
        });
    matchedRed = matched[0];
    matchedGreen = matched[1];
    matchedBlue = matched[2];
    return index;
}

void TSteveArcheDitherer::StartNextRow()
{
    TDitherEngine::StartNextRow();
    Step2 = 2 * FStep;
    Step3 = 3 * FStep;
    ErrorRows.StartNextRow(FStep);
}

void TSteveArcheDitherer::SkipErrorSlot()
{
    ErrorRows.Advance(FStep);
}

// ---- TBurkesDitherer ----

TBurkesDitherer::TBurkesDitherer(int width, TColorLookup& lookup) : TDitherEngine(width, lookup), ErrorRows(2, width, 2)
{
}

std::uint8_t TBurkesDitherer::QuantizePixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                            std::uint8_t& matchedRed, std::uint8_t& matchedGreen,
                                            std::uint8_t& matchedBlue)
{
    std::uint8_t matched[3];
    std::uint8_t index =
        DiffusePixel(*this, ErrorRows, 32, {red, green, blue}, matched, [this](int channel, int error) {
            std::int32_t* row0 = ErrorRows.Cursor(0, channel);
            std::int32_t* row1 = ErrorRows.Cursor(1, channel);
            row0[FStep] += 8 * error;
            row0[Step2] += 4 * error;
            row1[-Step2] += 2 * error;
            row1[-FStep] += 4 * error;
            row1[0] += 8 * error;
            row1[FStep] += 4 * error;
            row1[Step2] += 2 * error;
        });
    matchedRed = matched[0];
    matchedGreen = matched[1];
    matchedBlue = matched[2];
    return index;
}

void TBurkesDitherer::StartNextRow()
{
    TDitherEngine::StartNextRow();
    Step2 = 2 * FStep;
    ErrorRows.StartNextRow(FStep);
}

void TBurkesDitherer::SkipErrorSlot()
{
    ErrorRows.Advance(FStep);
}

// ---- selection ----

std::unique_ptr<TDitherEngine> CreateDitherEngine(TDitherKind kind, int width, TColorLookup& lookup)
{
    return GuardAllocation([&]() -> std::unique_ptr<TDitherEngine> {
        switch (kind) {
        case TDitherKind::Nearest:
            return std::make_unique<TDitherEngine>(width, lookup);
        case TDitherKind::FloydSteinberg:
            return std::make_unique<TFloydSteinbergDitherer>(width, lookup);
        case TDitherKind::Stucki:
            return std::make_unique<TStuckiDitherer>(width, lookup);
        case TDitherKind::Sierra:
            return std::make_unique<TSierraDitherer>(width, lookup);
        case TDitherKind::JarvisJudiceNinke:
            return std::make_unique<TJaJuNiDitherer>(width, lookup);
        case TDitherKind::StevensonArce:
            return std::make_unique<TSteveArcheDitherer>(width, lookup);
        case TDitherKind::Burkes:
            return std::make_unique<TBurkesDitherer>(width, lookup);
        }
        return nullptr;
    });
}
