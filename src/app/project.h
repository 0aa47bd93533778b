// The animation project as the main window edits it: the ordered picture list with its
// selection, the output size fields, the aspect ratio of the first picture and the enabled state
// of the list commands. Nothing here knows about widgets; the main window mirrors this state into
// its controls after every command.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace animora {

// Rounds to the nearest integer with halves going to the even neighbour, computed in extended
// precision as every quotient of the project is.
std::int64_t RoundHalfEven(long double value);

// Reads a decimal integer the way the size fields are read: optional blanks around an optional
// sign and digits, within 32 bits. Anything else fails with EConvertError
// ("'abc' is not a valid integer value").
int StrToInt(const std::string& text);

// The output size a size field may hold: 1 to 65535 pixels, the range of a GIF's screen.
inline constexpr int MinOutputSize = 1;
inline constexpr int MaxOutputSize = 65535;

// Reads the output size in a size field; `what` names the field ("width", "height"). Text that
// is not a decimal integer in that range fails with EConvertError saying so ("The width must be
// a whole number from 1 to 65535 pixels, not '0'").
int OutputSizeFromField(const std::string& text, const std::string& what);

// width / height x 10000, rounded. A picture without height has no aspect (0).
std::int64_t AspectFromSize(int width, int height);

// The height that keeps `aspectTenThousandths` for `width`: width / aspect x 10000, rounded.
// Without an aspect (0) there is nothing to follow and the width is returned unchanged by the
// caller's choice; this function is only called with an aspect.
std::int64_t HeightForWidth(int width, std::int64_t aspectTenThousandths);

// The width that keeps a `firstWidth` x `firstHeight` picture's proportions at `height`, rounded
// half up, as the command line finds it for a height given alone; 0 without a first picture.
std::int64_t WidthForHeight(int height, int firstWidth, int firstHeight);

// The status text for the first picture's size: "Photo size:  640 x 480 pixels".
std::string PhotoSizeText(int width, int height);

// Which commands of the main window can act: delete needs a selection, move up and move down a
// single selected item with room to move, clear, preview and save at least one picture.
struct TCommandStates {
    bool Add = true;
    bool Delete = false;
    bool MoveUp = false;
    bool MoveDown = false;
    bool Clear = false;
    bool Preview = false;
    bool Save = false;
    friend bool operator==(const TCommandStates&, const TCommandStates&) = default;
};

class TAnimationProject {
public:
    // One full path per frame, in frame order; the selection flags run parallel to it.
    const std::vector<std::string>& Paths() const { return PathList; }
    const std::vector<bool>& Selection() const { return Selected; }
    // The delay of each frame in milliseconds, parallel to the paths; -1 where the frame takes
    // the delay of the speed (or the delay for all frames). The delay goes with its picture when
    // the picture moves.
    const std::vector<int>& Delays() const { return DelayList; }
    // Gives frame `index` its own delay, or back the common one with a negative value.
    void SetDelay(int index, int milliseconds);
    int Count() const { return int(PathList.size()); }
    // The item with the focus mark, -1 when there is none.
    int Current() const { return CurrentIndex; }
    int SelectedCount() const;
    TCommandStates Commands() const;

    std::int64_t AspectTenThousandths = 0;
    // The first picture's size, which a given height follows to find the width.
    int FirstWidth = 0;
    int FirstHeight = 0;

    // Appends the chosen paths in the order given. The caller then reads the first picture and
    // calls FirstPictureDecoded.
    void AddPaths(const std::vector<std::string>& paths);
    // Takes the aspect from the list's first picture.
    void FirstPictureDecoded(int width, int height);
    // Forgets the aspect once the list is empty: there is no first picture left to follow.
    void ForgetAspect() { AspectTenThousandths = 0; }

    // Deletes every selected item; the item that was current (or the new last one) becomes the
    // selected current item.
    void DeleteSelected();
    // Moves the current item one place when it is the only selected one and not already at that
    // end. Returns whether the list changed.
    bool MoveUp();
    bool MoveDown();
    // Moves the selected items, keeping their order, to stand before the item that was at
    // `before` (Count() for the end), as dragging them there in the list does. They stay
    // selected and the first of them becomes current. Returns whether the list changed.
    bool MoveSelectedTo(int before);
    // Empties the list.
    void Clear();
    // Records the selection as the list shows it, without touching the command states.
    void SetSelection(int current, const std::vector<bool>& selected);
    // Records a selection made by the user (missing flags count as not selected).
    void Select(int current, const std::vector<bool>& selected);

private:
    void SelectOnly(int index);

    std::vector<std::string> PathList;
    std::vector<bool> Selected;
    std::vector<int> DelayList;
    int CurrentIndex = -1;
};

} // namespace animora
