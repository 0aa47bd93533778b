// What the window remembers between runs: its place and size, the folders pictures were last
// added from and the last GIF saved to, whether photos are turned upright, the language chosen,
// and the output options and quality the user last chose. Kept with QSettings in an INI file in
// the user's configuration folder; without stored choices the program's defaults hold.
#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>

#include <memory>

namespace animora {

struct TAnimationSettings;

// The user's settings file, "animora/animora.ini" in the configuration folder (tests point the
// INI user path at a folder of their own with QSettings::setPath).
std::unique_ptr<QSettings> AppSettings();

namespace SettingKeys {
inline constexpr char WindowGeometry[] = "window/geometry";
inline constexpr char PictureFolder[] = "folders/pictures";
inline constexpr char SaveFolder[] = "folders/save";
inline constexpr char AutoRotate[] = "pictures/autorotate";
// "zh", "en", or missing for the system's language.
inline constexpr char Language[] = "language";
inline constexpr char OutputGroup[] = "output";
} // namespace SettingKeys

// Reads the remembered output options (delay, repeat, dither, reduction, colour count, optimise,
// fit, caption and its style) and the quality into `options`; a missing or unreadable entry leaves its value.
void LoadOutputOptions(QSettings& settings, TAnimationSettings& options);
// Remembers those choices of `options`.
void StoreOutputOptions(QSettings& settings, const TAnimationSettings& options);

} // namespace animora
