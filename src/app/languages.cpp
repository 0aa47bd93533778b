#include "app/languages.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>
#include <stdexcept>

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
    return {QStringLiteral("zh"), QStringLiteral("en")};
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

std::string TakeLanguageArgument(std::vector<std::string>& arguments)
{
    std::string code;
    for (std::size_t i = 0; i < arguments.size();) {
        const std::string& arg = arguments[i];
        if (arg == "--")
            break;
        if (arg == "--lang" || arg.rfind("--lang=", 0) == 0) {
            std::size_t taken = 1;
            if (arg == "--lang") {
                if (i + 1 >= arguments.size())
                    throw std::invalid_argument("--lang needs a value: zh or en");
                code = arguments[i + 1];
                taken = 2;
            } else {
                code = arg.substr(7);
            }
            if (!Known(QString::fromStdString(code)))
                throw std::invalid_argument("--lang must be zh or en, not '" + code + "'");
            arguments.erase(arguments.begin() + std::ptrdiff_t(i), arguments.begin() + std::ptrdiff_t(i + taken));
            continue;
        }
        ++i;
    }
    return code;
}
