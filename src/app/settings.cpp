/*
 * Gives each caller its own QSettings object over one shared per-user INI file.
 */
#include "app/settings.h"

std::unique_ptr<QSettings> AppSettings()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("animora"),
                                       QStringLiteral("animora"));
}
