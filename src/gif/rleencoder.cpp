// The run-length encoder. It writes ordinary LZW data without a string table of its own: after a
// clear code it sends a pixel value p and then the first free code, the next one and so on, so
// the decoder, which defines each new entry as the previous string plus the first pixel of the
// current one, defines and outputs runs of p of lengths 1, 2, 3, ... Runs of one pixel are sent
// as plain pixel values.
#include "gif/coding.h"

namespace animora {

void TRLEEncoder::EncodePixels()
{
    StartWidthStep = ClearCode - 1;
    // With small code sizes a clear code comes early, before the decoder's table would make the
    // codes of plain pixel values wider than they need to be.
    StartClearLimit = BitsPerPixel > 3 ? ClearCode - 2 : 9;
    CodeBudget = MaxCodeOfWidth(12) - FirstFreeCode;
    Restart();

    RunPixel = -1;
    std::int32_t runLength = 0;
    do {
        const std::uint8_t pixel = *ReadPosition;
        CheckPixel(pixel);
        if (runLength > 0 && pixel != RunPixel) {
            FlushRun(runLength);
            runLength = 0;
        }
        if (pixel == RunPixel) {
            ++runLength;
        } else {
            RunPixel = pixel;
            runLength = 1;
        }
    } while (NextPixel());
    FlushRun(runLength);
}

void TRLEEncoder::Restart()
{
    NextWidthStep = StartWidthStep;
    ClearLimit = StartClearLimit;
    CodesSent = 0;
    LongestRunString = 0;
    TGIFEncoder::Restart();
    CodeWidth = InitialCodeWidth;
}

void TRLEEncoder::EmitCounted(std::int32_t code)
{
    ClearPending = false;
    PutCode(code);
    ++CodesSent;
    // The decoder's next free code reaches 2^width after clear code - 1 codes, then after every
    // further 2^(width - 1) codes; the width grows in step with it.
    if (CodesSent >= NextWidthStep) {
        ++CodeWidth;
        NextWidthStep += 1 << (CodeWidth - 1);
    }
    if (CodesSent >= ClearLimit)
        Restart();
}

void TRLEEncoder::FlushRun(std::int32_t runLength)
{
    if (runLength == 1)
        EmitCounted(RunPixel);
    else if (ClearPending)
        FlushRunAfterClear(runLength);
    else if (LongestRunString >= 2 && RunStringPixel == RunPixel)
        FlushRunFromTable(runLength);
    else
        FlushRunPlainOrClear(runLength);
}

void TRLEEncoder::FlushRunAfterClear(std::int32_t count)
{
    RaiseClearLimit();
    RunStringPixel = RunPixel;
    std::int32_t step = 1;
    while (count > 0) {
        if (step == 1) {
            LongestRunString = 1;
            EmitCounted(RunPixel);
            count -= 1;
        } else if (step <= count) {
            LongestRunString = step;
            EmitCounted(FirstFreeCode + step - 2);
            count -= step;
        } else if (count == 1) {
            ++LongestRunString;
            EmitCounted(RunPixel);
            break;
        } else {
            ++LongestRunString;
            EmitCounted(FirstFreeCode + count - 2);
            break;
        }
        // A clear code sent meanwhile emptied the decoder's table: the runs start over at one.
        step = CodesSent == 0 ? 1 : step + 1;
    }
    RestoreClearLimit();
}

void TRLEEncoder::FlushRunPlainOrClear(std::int32_t runLength)
{
    if (1 + TriangleCost(runLength, CodeBudget) < runLength) {
        Restart();
        FlushRunAfterClear(runLength);
    } else {
        for (std::int32_t i = 0; i < runLength; ++i)
            EmitCounted(RunPixel);
    }
}

void TRLEEncoder::FlushRunFromTable(std::int32_t runLength)
{
    const std::int32_t longest = LongestRunString;
    std::int32_t repeats = runLength / longest;
    std::int32_t rest = runLength % longest;
    std::int32_t tail = rest > 0 ? 1 : 0;
    if (CodesSent + repeats + tail > CodeBudget) {
        repeats = CodeBudget - CodesSent;
        rest = runLength - repeats * longest;
        tail = 1 + TriangleCost(rest, CodeBudget);
    }
    if (1 + TriangleCost(runLength, CodeBudget) < repeats + tail) {
        Restart();
        FlushRunAfterClear(runLength);
        return;
    }
    RaiseClearLimit();
    for (std::int32_t i = 0; i < repeats; ++i)
        EmitCounted(FirstFreeCode + longest - 2);
    if (rest > 0) {
        if (ClearPending)
            FlushRunAfterClear(rest);
        else if (rest == 1)
            EmitCounted(RunPixel);
        else
            EmitCounted(FirstFreeCode + rest - 2);
    }
    RestoreClearLimit();
}

void TRLEEncoder::RaiseClearLimit()
{
    ClearLimit = CodeBudget;
}

void TRLEEncoder::RestoreClearLimit()
{
    ClearLimit = StartClearLimit;
    if (CodesSent >= ClearLimit)
        Restart();
}

std::int32_t TRLEEncoder::TriangleCost(std::int32_t runLength, std::int32_t largestStringLength)
{
    // Runs of lengths 1, 2, ..., L carry L * (L + 1) / 2 pixels; after that the lengths start
    // over. The rest needs the smallest c with c * (c + 1) / 2 >= rest.
    const std::int64_t series = std::int64_t(largestStringLength) * (largestStringLength + 1) / 2;
    std::int64_t n = runLength;
    std::int32_t cost = 0;
    while (n >= series) {
        cost += largestStringLength;
        n -= series;
    }
    if (n > 0) {
        std::int64_t c = SquareRootFloor(std::int32_t(n));
        while (c * (c + 1) >= 2 * n)
            --c;
        while (c * (c + 1) < 2 * n)
            ++c;
        cost += std::int32_t(c);
    }
    return cost;
}

std::int32_t TRLEEncoder::SquareRootFloor(std::int32_t value)
{
    if (value < 2)
        return value;
    std::int32_t root = 1;
    for (std::int32_t v = value; v > 0; v /= 4)
        root *= 2;
    for (;;) {
        const std::int32_t next = (value / root + root) / 2;
        if (next == root || next == root + 1)
            return root;
        root = next;
    }
}

} // namespace animora
