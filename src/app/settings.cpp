/*
 * Carries the output options between TAnimationSettings and the "output" group of the user's INI
 * file. Loading and storing use the same keys and the same enum names, so a key changed on one
 * side must change on the other. Loading overwrites a field only when its entry passes a check, so
 * whatever the caller put in the options beforehand is the fallback. Width, height, speed and the
 * per-picture delays are not kept here.
 */
#include "app/settings.h"

#include "app/animationsettings.h"
#include "gif/animationstream.h"

namespace animora {

std::unique_ptr<QSettings> AppSettings()
{
    // Each call opens a new object. QSettings writes pending changes when it is destroyed, so even
    // a temporary used for one setValue gets its change saved.
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("animora"),
                                       QStringLiteral("animora"));
}

namespace {

QString Name(const char* name)
{
    return QString::fromUtf8(name);
}

// A missing key and a stored empty text both come back as "", so a caller to whom the difference
// matters must ask contains() first.
std::string Text(const QSettings& settings, const char* key)
{
    return settings.value(QString::fromLatin1(key)).toString().toStdString();
}

} // namespace

// A missing entry never clears an optional field: a delay, loss or size limit already set in the
// options stays set.
void LoadOutputOptions(QSettings& settings, TAnimationSettings& options)
{
    settings.beginGroup(QString::fromLatin1(SettingKeys::OutputGroup));
    // A file edited by hand or written by another version may hold anything: each entry is
    // taken only when it is one the program could have written.
    bool number = false;
    // toInt rewrites the flag at every conversion and makes it false for a missing key, so a
    // stored delay of 0 is taken while an absent one, also read as 0, is not.
    const int delay = settings.value(QStringLiteral("delay")).toInt(&number);
    if (number && delay >= 0 && delay <= MaxDelayMs)
        options.DelayMs = delay;
    const int loop = settings.value(QStringLiteral("loop")).toInt(&number);
    if (number && loop >= 0 && loop <= MaxLoopCount)
        options.LoopCount = loop;
    if (const auto dither = DitherFromName(Text(settings, "dither")))
        options.Dither = *dither;
    // Earlier versions kept the reduction's name under "colors", which now holds a number of
    // colours: a file of theirs keeps its reduction.
    auto reduction = ReductionFromName(Text(settings, "reduction"));
    // A "reduction" entry that is present but unknown does not fall back to "colors".
    if (!reduction && !settings.contains(QStringLiteral("reduction")))
        reduction = ReductionFromName(Text(settings, "colors"));
    if (reduction)
        options.Reduction = *reduction;
    // A reduction name still under this key fails toInt, and Colors keeps its value.
    const int colors = settings.value(QStringLiteral("colors")).toInt(&number);
    if (number && colors >= MinColors && colors <= MaxColors)
        options.Colors = colors;
    // Without this test a missing entry would read as false and switch off a default of true.
    if (settings.contains(QStringLiteral("optimize")))
        options.Optimize = settings.value(QStringLiteral("optimize")).toBool();
    if (const auto fit = FitFromName(Text(settings, "fit")))
        options.Fit = *fit;
    // An empty caption is a valid choice and replaces the caller's text.
    if (settings.contains(QStringLiteral("caption")))
        options.Caption = Text(settings, "caption");
    if (const auto style = CaptionStyleFromName(Text(settings, "caption-style")))
        options.CaptionStyle = *style;
    QualityFromName(Text(settings, "quality"), options.Quality);
    const int level = settings.value(QStringLiteral("quality-level")).toInt(&number);
    if (number && level >= MinQualityLevel && level <= BestQualityLevel)
        options.QualityLevel = level;
    const int lossy = settings.value(QStringLiteral("lossy")).toInt(&number);
    if (number && lossy > 0 && lossy <= MaxLossy)
        options.Lossy = lossy;
    const qulonglong maxBytes = settings.value(QStringLiteral("max-size")).toULongLong(&number);
    if (number && maxBytes > 0)
        options.MaxBytes = maxBytes;
    settings.endGroup();
}

void StoreOutputOptions(QSettings& settings, const TAnimationSettings& options)
{
    settings.beginGroup(QString::fromLatin1(SettingKeys::OutputGroup));
    // An unset option has its key removed; otherwise the value of an earlier store would return at
    // the next load.
    if (options.DelayMs)
        settings.setValue(QStringLiteral("delay"), *options.DelayMs);
    else
        settings.remove(QStringLiteral("delay"));
    settings.setValue(QStringLiteral("loop"), options.LoopCount);
    settings.setValue(QStringLiteral("dither"), Name(DitherName(options.Dither)));
    settings.setValue(QStringLiteral("reduction"), Name(ReductionName(options.Reduction)));
    settings.setValue(QStringLiteral("colors"), options.Colors);
    settings.setValue(QStringLiteral("optimize"), options.Optimize);
    settings.setValue(QStringLiteral("fit"), Name(FitName(options.Fit)));
    settings.setValue(QStringLiteral("caption"), QString::fromStdString(options.Caption));
    settings.setValue(QStringLiteral("caption-style"), Name(CaptionStyleName(options.CaptionStyle)));
    settings.setValue(QStringLiteral("quality"), Name(QualityName(options.Quality)));
    settings.setValue(QStringLiteral("quality-level"), options.QualityLevel);
    if (options.Lossy)
        settings.setValue(QStringLiteral("lossy"), *options.Lossy);
    else
        settings.remove(QStringLiteral("lossy"));
    if (options.MaxBytes)
        settings.setValue(QStringLiteral("max-size"), qulonglong(*options.MaxBytes));
    else
        settings.remove(QStringLiteral("max-size"));
    settings.endGroup();
}

} // namespace animora
