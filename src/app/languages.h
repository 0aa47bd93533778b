// The window's language: Chinese (the texts as the program was first written) or English, from
// the command line's --lang, else the saved setting, else the system's locale (Chinese locales
// Chinese, every other locale English). The translations are compiled from the .ts files in
// src/app/translations at build time and built into the program.
#pragma once

#include "app/arguments.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace animora {

// "zh" or "en": the first of `commandLine` and `setting` that names one of them, else the
// language the locale asks for.
QString ChooseLanguage(const QString& commandLine, const QString& setting, const QLocale& system);

// Installs the translations of `language` ("zh" or "en") for the whole application, replacing
// any installed before, with Qt's own texts (dialog buttons) where Qt ships them. False when the
// program has no translation of that name.
bool InstallLanguage(const QString& language);

// Removes the translations InstallLanguage installed: the texts are then as written in the code.
void RemoveLanguage();

// The language codes the program has translations for.
QStringList AvailableLanguages();

} // namespace animora
