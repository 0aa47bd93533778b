#include "app/languages.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace animora {

namespace {

// The installed translators live as long as the program (or until another language replaces
// them).
std::unique_ptr<QTranslator> Ours;
std::unique_ptr<QTranslator> Qts;

bool Known(const QString& language)
{
    return AvailableLanguages().contains(language);
}

} // namespace

QStringList AvailableLanguages()
{
    QStringList languages;
    for (const std::string& code : ProgramLanguages())
        languages << QString::fromStdString(code);
    return languages;
}

QString ChooseLanguage(const QString& commandLine, const QString& setting, const QLocale& system)
{
    for (const QString& chosen : {commandLine, setting})
        if (Known(chosen))
            return chosen;
    return system.language() == QLocale::Chinese ? QStringLiteral("zh") : QStringLiteral("en");
}

bool InstallLanguage(const QString& language)
{
    auto translator = std::make_unique<QTranslator>();
    if (!Known(language) || !translator->load(QStringLiteral(":/i18n/animora_%1.qm").arg(language)))
        return false;
    RemoveLanguage();
    Ours = std::move(translator);
    QCoreApplication::installTranslator(Ours.get());
    // Qt's own dialogs (file dialogs, message box buttons) speak the same language when the
    // system has Qt's translations; English needs none.
    if (language == QStringLiteral("zh")) {
        auto qt = std::make_unique<QTranslator>();
        if (qt->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            Qts = std::move(qt);
            QCoreApplication::installTranslator(Qts.get());
        }
    }
    return true;
}

void RemoveLanguage()
{
    if (Ours)
        QCoreApplication::removeTranslator(Ours.get());
    if (Qts)
        QCoreApplication::removeTranslator(Qts.get());
    Ours.reset();
    Qts.reset();
}

} // namespace animora
