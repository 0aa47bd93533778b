#include "gif/reduce/dither.h"

#include "gif/reduce/lookup.h"
#include "platform/errors.h"

#include <algorithm>
#include <utility>

namespace animora {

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

// Adds `error` times each tap's weight of `Kernel` to the slot `Ahead` x `Step` pixels from the
// cursor of row `Below`; `rows` holds one channel's cursors, row 0 first. The taps are unrolled
// at compile time, with the direction of travel a constant of each instantiation, so every tap
// is one multiply-add at a fixed offset (a loop over the table at run time measured about three
// times slower).
template <const auto& Kernel, int Step, std::size_t... Tap>
inline void SpreadTaps(std::int32_t* const* rows, int error, std::index_sequence<Tap...>)
{
    ((rows[Kernel.Taps[Tap].Down][Kernel.Taps[Tap].Ahead * Step] += Kernel.Taps[Tap].Weight * error), ...);
}

template <const auto& Kernel>
inline void SpreadByKernel(std::int32_t* const* rows, int step, int error)
{
    static_assert(Kernel.WeightSum() == Kernel.Denominator, "a kernel's weights add up to its denominator");
    constexpr auto taps = std::make_index_sequence<Kernel.Taps.size()>();
    if (step > 0)
        SpreadTaps<Kernel, 1>(rows, error, taps);
    else
        SpreadTaps<Kernel, -1>(rows, error, taps);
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
    std::uint8_t index =
        engine.TDitherEngine::QuantizePixel(std::uint8_t(adjusted[0]), std::uint8_t(adjusted[1]),
                                            std::uint8_t(adjusted[2]), matched[0], matched[1], matched[2]);
    for (int channel = 0; channel < 3; ++channel) {
        int error = adjusted[channel] - matched[channel];
        if (error != 0)
            spread(channel, error);
    }
    rows.Advance(engine.Step());
    return index;
}

// One pixel of an engine whose error rows follow `Kernel` alone: the shared steps, with the
// error spread over the rows of its channel by the kernel's table.
template <const auto& Kernel>
std::uint8_t DiffuseByKernel(TDitherEngine& engine, TErrorRows& rows, std::uint8_t red, std::uint8_t green,
                             std::uint8_t blue, std::uint8_t& matchedRed, std::uint8_t& matchedGreen,
                             std::uint8_t& matchedBlue)
{
    std::uint8_t matched[3];
    std::uint8_t index =
        DiffusePixel(engine, rows, Kernel.Denominator, {red, green, blue}, matched, [&](int channel, int error) {
            std::int32_t* cursors[Kernel.Rows()];
            for (int row = 0; row < Kernel.Rows(); ++row)
                cursors[row] = rows.Cursor(row, channel);
            SpreadByKernel<Kernel>(cursors, engine.Step(), error);
        });
    matchedRed = matched[0];
    matchedGreen = matched[1];
    matchedBlue = matched[2];
    return index;
}

// The end of a row for every buffer engine: the base steps turn the direction, then the error
// rows move up and their cursors go to the new row's first column.
void StartNextBufferRow(TDitherEngine& engine, TErrorRows& rows)
{
    engine.TDitherEngine::StartNextRow();
    rows.StartNextRow(engine.Step());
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

namespace {

// The carries take the kernel's four weights; they hold for a kernel of this shape only.
constexpr auto& FloydSteinberg = DitherKernels::FloydSteinberg;
static_assert(FloydSteinberg.Taps.size() == 4 && FloydSteinberg.Rows() == 2 && FloydSteinberg.Reach() == 1 &&
              FloydSteinberg.Weight(0, -1) == 0 && FloydSteinberg.WeightSum() == FloydSteinberg.Denominator);
constexpr int WeightAhead = FloydSteinberg.Weight(0, 1);
constexpr int WeightBelowBehind = FloydSteinberg.Weight(1, -1);
constexpr int WeightBelow = FloydSteinberg.Weight(1, 0);
constexpr int WeightBelowAhead = FloydSteinberg.Weight(1, 1);

} // namespace

// One slot of margin on each side: a pixel writes the next row's error of the column behind it,
// which for the row's first pixel lies beyond the edge.
TFloydSteinbergDitherer::TFloydSteinbergDitherer(int width, TColorLookup& lookup)
    : TDitherEngine(width, lookup), ErrorRows(1, width, 1)
{
}

void TFloydSteinbergDitherer::ShiftCarries(int channel, int error)
{
    // The slot behind the cursor has been read already; it now takes the finished next-row error
    // of that column: the share below ahead from two pixels back, the share straight below from
    // the previous pixel, the share below behind from this one.
    std::int32_t* cursor = ErrorRows.Cursor(0, channel);
    cursor[-FStep] = CarryBelowBack[channel] + WeightBelowBehind * error;
    CarryBelowBack[channel] = CarryBelow[channel] + WeightBelow * error;
    CarryBelow[channel] = WeightBelowAhead * error;
    CarryRight[channel] = WeightAhead * error;
}

std::uint8_t TFloydSteinbergDitherer::QuantizePixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                                    std::uint8_t& matchedRed, std::uint8_t& matchedGreen,
                                                    std::uint8_t& matchedBlue)
{
    const std::uint8_t value[3] = {red, green, blue};
    int adjusted[3];
    for (int channel = 0; channel < 3; ++channel)
        adjusted[channel] =
            Adjusted(value[channel], *ErrorRows.Cursor(0, channel) + CarryRight[channel], FloydSteinberg.Denominator);
    std::uint8_t index = TDitherEngine::QuantizePixel(std::uint8_t(adjusted[0]), std::uint8_t(adjusted[1]),
                                                      std::uint8_t(adjusted[2]), matchedRed, matchedGreen, matchedBlue);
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

namespace {

template <const auto& Kernel>
constexpr bool Fits5by3 = Kernel.Rows() <= 3 && Kernel.Reach() <= 2;

// A kernel of 3 rows by 5 columns spread through the cursors SpreadError is given.
template <const auto& Kernel>
void Spread5by3(std::int32_t* row0, std::int32_t* row1, int error, std::int32_t* row2, int step)
{
    static_assert(Fits5by3<Kernel>);
    std::int32_t* const rows[3] = {row0, row1, row2};
    SpreadByKernel<Kernel>(rows, step, error);
}

} // namespace

T5by3Ditherer::T5by3Ditherer(int width, TColorLookup& lookup) : TDitherEngine(width, lookup), ErrorRows(3, width, 2) {}

std::uint8_t T5by3Ditherer::QuantizePixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                          std::uint8_t& matchedRed, std::uint8_t& matchedGreen,
                                          std::uint8_t& matchedBlue)
{
    std::uint8_t matched[3];
    std::uint8_t index =
        DiffusePixel(*this, ErrorRows, FDenominator, {red, green, blue}, matched, [this](int channel, int error) {
            SpreadError(ErrorRows.Cursor(0, channel), ErrorRows.Cursor(1, channel), error,
                        ErrorRows.Cursor(2, channel));
        });
    matchedRed = matched[0];
    matchedGreen = matched[1];
    matchedBlue = matched[2];
    return index;
}

void T5by3Ditherer::StartNextRow()
{
    StartNextBufferRow(*this, ErrorRows);
}

void T5by3Ditherer::SkipErrorSlot()
{
    ErrorRows.Advance(FStep);
}

TStuckiDitherer::TStuckiDitherer(int width, TColorLookup& lookup) : T5by3Ditherer(width, lookup)
{
    FDenominator = DitherKernels::Stucki.Denominator;
}

void TStuckiDitherer::SpreadError(std::int32_t* row0, std::int32_t* row1, int error, std::int32_t* row2)
{
    Spread5by3<DitherKernels::Stucki>(row0, row1, error, row2, FStep);
}

TSierraDitherer::TSierraDitherer(int width, TColorLookup& lookup) : T5by3Ditherer(width, lookup)
{
    FDenominator = DitherKernels::Sierra.Denominator;
}

void TSierraDitherer::SpreadError(std::int32_t* row0, std::int32_t* row1, int error, std::int32_t* row2)
{
    Spread5by3<DitherKernels::Sierra>(row0, row1, error, row2, FStep);
}

TJaJuNiDitherer::TJaJuNiDitherer(int width, TColorLookup& lookup) : T5by3Ditherer(width, lookup)
{
    FDenominator = DitherKernels::JarvisJudiceNinke.Denominator;
}

void TJaJuNiDitherer::SpreadError(std::int32_t* row0, std::int32_t* row1, int error, std::int32_t* row2)
{
    Spread5by3<DitherKernels::JarvisJudiceNinke>(row0, row1, error, row2, FStep);
}

// ---- TSteveArcheDitherer ----

TSteveArcheDitherer::TSteveArcheDitherer(int width, TColorLookup& lookup)
    : TDitherEngine(width, lookup),
      ErrorRows(DitherKernels::StevensonArce.Rows(), width, DitherKernels::StevensonArce.Reach())
{
}

std::uint8_t TSteveArcheDitherer::QuantizePixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                                std::uint8_t& matchedRed, std::uint8_t& matchedGreen,
                                                std::uint8_t& matchedBlue)
{
    return DiffuseByKernel<DitherKernels::StevensonArce>(*this, ErrorRows, red, green, blue, matchedRed, matchedGreen,
                                                         matchedBlue);
}

void TSteveArcheDitherer::StartNextRow()
{
    StartNextBufferRow(*this, ErrorRows);
}

void TSteveArcheDitherer::SkipErrorSlot()
{
    ErrorRows.Advance(FStep);
}

// ---- TBurkesDitherer ----

TBurkesDitherer::TBurkesDitherer(int width, TColorLookup& lookup)
    : TDitherEngine(width, lookup), ErrorRows(DitherKernels::Burkes.Rows(), width, DitherKernels::Burkes.Reach())
{
}

std::uint8_t TBurkesDitherer::QuantizePixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                            std::uint8_t& matchedRed, std::uint8_t& matchedGreen,
                                            std::uint8_t& matchedBlue)
{
    return DiffuseByKernel<DitherKernels::Burkes>(*this, ErrorRows, red, green, blue, matchedRed, matchedGreen,
                                                  matchedBlue);
}

void TBurkesDitherer::StartNextRow()
{
    StartNextBufferRow(*this, ErrorRows);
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
        case TDitherKind::Nearest: return std::make_unique<TDitherEngine>(width, lookup);
        case TDitherKind::FloydSteinberg: return std::make_unique<TFloydSteinbergDitherer>(width, lookup);
        case TDitherKind::Stucki: return std::make_unique<TStuckiDitherer>(width, lookup);
        case TDitherKind::Sierra: return std::make_unique<TSierraDitherer>(width, lookup);
        case TDitherKind::JarvisJudiceNinke: return std::make_unique<TJaJuNiDitherer>(width, lookup);
        case TDitherKind::StevensonArce: return std::make_unique<TSteveArcheDitherer>(width, lookup);
        case TDitherKind::Burkes: return std::make_unique<TBurkesDitherer>(width, lookup);
        }
        return nullptr;
    });
}

} // namespace animora
