// What the window remembers between runs: its place and size, the folders pictures were last
// added from and the last GIF saved to, whether photos are turned upright, and the language chosen. Kept with QSettings
// in an INI file in the user's configuration folder; nothing here changes what a save writes.
#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>

#include <memory>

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
} // namespace SettingKeys
