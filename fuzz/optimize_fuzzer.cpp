// Feeds arbitrary bytes through what a user does with a GIF: load it, compose every frame (as
// TGIFComposer shows them), optimise it, save it and load the saved file again. The input's last
// byte chooses the optimisation steps (its five low bits; bytes after a GIF's trailer are not
// read). Whatever was loaded and optimised, a saved file must load again. Where the load was
// clean and the optimiser ran, the saved file must play as the original did: the same pictures
// in the same order, each shown for as long, the same loop count and the same screen background
// colour. (A damaged file can load as frames no player agrees on, such as extensions without
// their image in the middle of the animation; there the optimiser only has to keep working.)
// Every failure must be one of our exceptions; a failed save is fine, since a damaged file can
// leave a document that cannot be written as it stands.
#include "gif/compose.h"
#include "gif/document.h"
#include "gif/optimize.h"

#include "platform/errors.h"
#include "platform/streams.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace animora;

namespace {

// Screens of more pixels are loaded but neither played nor optimised: composing them is legal but
// would only slow the fuzzer down.
constexpr std::int64_t FuzzMaxScreenPixels = std::int64_t(1) << 18;

// One picture on the screen and how long it stays there: consecutive frames that leave the
// screen the same are one showing, shown for the sum of their delays.
struct TShowing {
    std::size_t Picture = 0;
    long Delay = 0;
};

struct TPlayback {
    std::vector<TShowing> Showings;
    int LoopCount = -1; // -1: no looping extension
};

// Every frame of one pass composed as a player shows it. None when composing fails.
std::optional<TPlayback> Play(const TGIFImage& document)
{
    TPlayback playback;
    try {
        TGIFComposer composer(document);
        const std::size_t rowBytes = std::size_t(composer.ScreenWidth()) * 4;
        while (composer.Next()) {
            std::size_t picture = 0;
            for (int y = 0; y < composer.ScreenHeight(); ++y)
                picture = picture * 31 +
                          std::hash<std::string_view>{}({reinterpret_cast<const char*>(composer.Row(y)), rowBytes});
            if (!playback.Showings.empty() && playback.Showings.back().Picture == picture)
                playback.Showings.back().Delay += composer.DelayHundredths();
            else
                playback.Showings.push_back({picture, composer.DelayHundredths()});
        }
        playback.LoopCount = composer.LoopCount();
    } catch (const Exception&) {
        return std::nullopt;
    }
    return playback;
}

// An animation that shows one picture (or none) shows it for as long as it is on screen,
// whatever its delays and loop count say: there only the picture counts.
bool SamePlayback(const TPlayback& original, const TPlayback& optimised)
{
    if (original.Showings.size() != optimised.Showings.size())
        return false;
    if (original.Showings.empty())
        return true;
    if (original.Showings.size() == 1)
        return original.Showings[0].Picture == optimised.Showings[0].Picture;
    if (original.LoopCount != optimised.LoopCount)
        return false;
    for (std::size_t i = 0; i < original.Showings.size(); ++i)
        if (original.Showings[i].Picture != optimised.Showings[i].Picture ||
            original.Showings[i].Delay != optimised.Showings[i].Delay)
            return false;
    return true;
}

// The screen's background colour where the file names one of its global colours: players that
// fill the screen with it show it.
std::optional<TColor> BackgroundColor(const TGIFImage& document)
{
    const TGIFHeader& header = document.ScreenHeader();
    if (header.BackgroundIndex >= header.GlobalColorTable().EntryCount())
        return std::nullopt;
    return document.ScreenBackgroundColor();
}

// The showings of a playback on standard error, for the report of a finding.
void PrintPlayback(const char* title, const TPlayback& playback)
{
    std::fprintf(stderr, "%s: loop count %d,", title, playback.LoopCount);
    for (const TShowing& showing : playback.Showings)
        std::fprintf(stderr, " %016zx for %ld", showing.Picture, showing.Delay);
    std::fprintf(stderr, "\n");
}

// A finding: says which rule broke, then stops the way every fuzz finding does.
[[noreturn]] void Fail(const char* rule)
{
    std::fprintf(stderr, "optimize_fuzzer: %s\n", rule);
    __builtin_trap();
}

bool Playable(const TGIFImage& document)
{
    return std::int64_t(document.Width()) * document.Height() <= FuzzMaxScreenPixels;
}

} // namespace

// A few header bytes can declare frames of up to 65535 x 65535 pixels; the fuzzer lowers the
// module's limits so that it spends its time on the paths instead of filling huge buffers.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    DocumentDefaults.MaxFramePixels = std::int64_t(1) << 18;
    DocumentDefaults.MaxDocumentPixels = std::int64_t(1) << 22;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const TOptimizeSteps steps = size > 0 ? TOptimizeSteps(data[size - 1] & AllOptimizeSteps) : 0;
    TMemoryStream input(std::vector<std::uint8_t>(data, data + size));
    TGIFImage document;
    bool clean = true;
    document.WarningHandler = [&clean](TObject*, int, const std::string&) { clean = false; };
    try {
        document.LoadFromStream(input);
    } catch (const Exception&) {
        clean = false;
    }
    if (!Playable(document))
        return 0;
    const std::optional<TPlayback> original = clean ? Play(document) : std::nullopt;
    const std::optional<TColor> background = clean ? BackgroundColor(document) : std::nullopt;

    TMemoryStream output;
    try {
        document.OptimizeAnimation(steps, TReductionMethod::NoReduction, 8, TDitherKind::Nearest);
        document.SaveToStream(output);
    } catch (const Exception&) {
        return 0;
    }
    TGIFImage optimised;
    optimised.WarningHandler = [](TObject*, int, const std::string&) {};
    output.SetPosition(0);
    try {
        optimised.LoadFromStream(output);
    } catch (const Exception&) {
        Fail("the saved file does not load");
    }
    if (!Playable(optimised))
        Fail("the saved screen is larger");
    const std::optional<TPlayback> again = Play(optimised);
    if (original && !again)
        Fail("the saved file does not play");
    if (original && !SamePlayback(*original, *again)) {
        PrintPlayback("original", *original);
        PrintPlayback("optimised", *again);
        Fail("the saved file plays differently");
    }
    if (background && BackgroundColor(optimised) != background)
        Fail("the background colour changed");
    return 0;
}
