/*
 * Keeps an ordered picture list, with a selection flag and a delay for each entry, and does the
 * arithmetic that turns size fields and the first picture's proportions into output sizes. Paths,
 * flags and delays are parallel vectors joined by index, so an edit has to change them together.
 * The editing methods finish by rebuilding the flags and CurrentIndex, because a flag belongs to a
 * place in the list and not to a picture. CurrentIndex is either -1 or a valid place.
 */
#include "app/project.h"

#include "platform/errors.h"

#include <algorithm>
#include <cctype>
#include <cfenv>
#include <cmath>
#include <limits>

namespace animora {

// Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The value must be finite and fit
// 64 bits, since the final cast is undefined otherwise.
std::int64_t RoundHalfEven(long double value)
{
    // nearbyintl follows the current rounding mode; the default mode rounds halves to even, and
    // we make sure nobody changed it underneath us.
    const int previous = std::fegetround();
    if (previous != FE_TONEAREST)
        std::fesetround(FE_TONEAREST);
    const long double rounded = std::nearbyintl(value);
    if (previous != FE_TONEAREST)
        std::fesetround(previous);
    return std::int64_t(rounded);
}

// Takes optional spaces, one optional sign, digits and optional spaces, and nothing else: " -12 "
// gives -12, while "", "+" and "12px" throw EConvertError.
int StrToInt(const std::string& text)
{
    auto fail = [&]() -> int { throw EConvertError("'" + text + "' is not a valid integer value"); };
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t firstDigit = i;
    std::int64_t value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        value = value * 10 + (text[i] - '0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
        // The extra 1 lets 2147483648 through, which is valid only after a minus sign; the range
        // check after negation refuses it without one.
        if (value > std::int64_t(std::numeric_limits<int>::max()) + 1)
            return fail();
        ++i;
    }
    if (i == firstDigit)
        return fail();
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i != text.size())
        return fail();
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return fail();
    return int(value);
}

// Text that is no number and a number out of range end in the same message, which names the field
// through `what` and quotes the text as typed.
int OutputSizeFromField(const std::string& text, const std::string& what)
{
    auto fail = [&]() -> int {
        throw EConvertError("The " + what + " must be a whole number from " + std::to_string(MinOutputSize) + " to " +
                            std::to_string(MaxOutputSize) + " pixels, not '" + text + "'");
    };
    int value = 0;
    try {
        value = StrToInt(text);
    } catch (const EConvertError&) {
        return fail();
    }
    if (value < MinOutputSize || value > MaxOutputSize)
        return fail();
    return value;
}

// Width over height in ten-thousandths: 1920 x 1080 gives 17778. A height of 0 gives 0 instead of
// a division by zero.
std::int64_t AspectFromSize(int width, int height)
{
    if (height == 0)
        return 0;
    return RoundHalfEven(static_cast<long double>(width) / height * 10000.0L);
}

// The inverse of AspectFromSize: width 1280 at 17778 is 719.99, which rounds to 720.
std::int64_t HeightForWidth(int width, std::int64_t aspectTenThousandths)
{
    return RoundHalfEven(static_cast<long double>(width) / aspectTenThousandths * 10000.0L);
}

// Works from the exact size, not the rounded ratio. Adding half the divisor rounds to nearest:
// height 100 for 1920 x 1080 is 192540 / 1080, so 178. Widening first keeps the product from
// overflowing int.
std::int64_t WidthForHeight(int height, int firstWidth, int firstHeight)
{
    if (firstHeight <= 0)
        return 0;
    return (std::int64_t(height) * firstWidth + firstHeight / 2) / firstHeight;
}

std::string PhotoSizeText(int width, int height)
{
    return "Photo size:  " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

int TAnimationProject::SelectedCount() const
{
    int n = 0;
    for (bool s : Selected)
        n += s ? 1 : 0;
    return n;
}

// New entries come unselected with delay -1, and a path already listed is added again as its own
// entry.
void TAnimationProject::AddPaths(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        PathList.push_back(path);
        Selected.push_back(false);
        DelayList.push_back(-1);
    }
}

// The move conditions mirror the tests in MoveUp and MoveDown, so an enabled command is one that
// will succeed.
TCommandStates TAnimationProject::Commands() const
{
    TCommandStates states;
    const int selected = SelectedCount();
    const int i = CurrentIndex;
    states.Delete = selected > 0;
    states.MoveUp = selected == 1 && i > 0 && i < Count();
    states.MoveDown = selected == 1 && i >= 0 && i < Count() - 1;
    states.Clear = states.Preview = states.Save = Count() > 0;
    return states;
}

void TAnimationProject::FirstPictureDecoded(int width, int height)
{
    AspectTenThousandths = AspectFromSize(width, height);
    FirstWidth = width;
    FirstHeight = height;
}

void TAnimationProject::SelectOnly(int index)
{
    Selected.assign(PathList.size(), false);
    if (index >= 0 && index < Count()) {
        Selected[std::size_t(index)] = true;
        CurrentIndex = index;
    } else {
        CurrentIndex = -1;
    }
}

// The current place keeps its number, cut to the new end: deleting entries 1 and 3 of five with 3
// current leaves three entries and selects 2. An emptied list gives -1.
void TAnimationProject::DeleteSelected()
{
    int i = CurrentIndex;
    std::vector<std::string> keptPaths;
    std::vector<int> keptDelays;
    for (std::size_t k = 0; k < PathList.size(); ++k)
        if (!Selected[k]) {
            keptPaths.push_back(PathList[k]);
            keptDelays.push_back(DelayList[k]);
        }
    PathList = std::move(keptPaths);
    DelayList = std::move(keptDelays);
    if (i > Count() - 1)
        i = Count() - 1;
    SelectOnly(i);
}

// `before` is a place in the old list, with Count() meaning the end. With B and D selected in A B
// C D E, moving before 4 gives insertAt 2 and the order A C B D E.
bool TAnimationProject::MoveSelectedTo(int before)
{
    before = std::clamp(before, 0, Count());
    // The new order as places in the old list, so that everything kept for an item (its path,
    // its delay) moves with it, and so that the same picture listed twice is still two items.
    std::vector<int> moved;
    std::vector<int> rest;
    int insertAt = 0;
    for (int i = 0; i < Count(); ++i) {
        if (i == before)
            insertAt = int(rest.size());
        (Selected[std::size_t(i)] ? moved : rest).push_back(i);
    }
    // The loop never reaches Count(), so the place at the end is set here.
    if (before == Count())
        insertAt = int(rest.size());
    if (moved.empty())
        return false;
    std::vector<int> order(rest.begin(), rest.begin() + insertAt);
    order.insert(order.end(), moved.begin(), moved.end());
    order.insert(order.end(), rest.begin() + insertAt, rest.end());
    // An ascending order means nothing would move; leaving here keeps the list and selection
    // untouched.
    if (std::is_sorted(order.begin(), order.end()))
        return false;
    std::vector<std::string> paths;
    std::vector<int> delays;
    for (const int i : order) {
        paths.push_back(std::move(PathList[std::size_t(i)]));
        delays.push_back(DelayList[std::size_t(i)]);
    }
    PathList = std::move(paths);
    DelayList = std::move(delays);
    // The moved entries now stand side by side from insertAt, whatever gaps they had before.
    Selected.assign(PathList.size(), false);
    for (std::size_t i = 0; i < moved.size(); ++i)
        Selected[std::size_t(insertAt) + i] = true;
    CurrentIndex = insertAt;
    return true;
}

bool TAnimationProject::MoveUp()
{
    const int i = CurrentIndex;
    if (SelectedCount() != 1 || i <= 0 || i >= Count())
        return false;
    // The flags need no swap, as SelectOnly rebuilds them.
    std::swap(PathList[std::size_t(i)], PathList[std::size_t(i - 1)]);
    std::swap(DelayList[std::size_t(i)], DelayList[std::size_t(i - 1)]);
    SelectOnly(i - 1);
    return true;
}

bool TAnimationProject::MoveDown()
{
    const int i = CurrentIndex;
    if (SelectedCount() != 1 || i < 0 || i >= Count() - 1)
        return false;
    std::swap(PathList[std::size_t(i)], PathList[std::size_t(i + 1)]);
    std::swap(DelayList[std::size_t(i)], DelayList[std::size_t(i + 1)]);
    SelectOnly(i + 1);
    return true;
}

void TAnimationProject::Clear()
{
    PathList.clear();
    Selected.clear();
    DelayList.clear();
    CurrentIndex = -1;
}

void TAnimationProject::SetSelection(int current, const std::vector<bool>& selected)
{
    Selected = selected;
    // Flags missing from a shorter vector count as unselected, and surplus ones are dropped.
    Selected.resize(PathList.size(), false);
    CurrentIndex = (current >= 0 && current < Count()) ? current : -1;
}

void TAnimationProject::Select(int current, const std::vector<bool>& selected)
{
    SetSelection(current, selected);
}

// Every negative delay is stored as -1, while 0 stays a real delay. An index outside the list is
// ignored.
void TAnimationProject::SetDelay(int index, int milliseconds)
{
    if (index >= 0 && index < Count())
        DelayList[std::size_t(index)] = milliseconds < 0 ? -1 : milliseconds;
}

} // namespace animora
