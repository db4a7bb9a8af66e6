// Qt's own texts in the terminal's interface language.
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

#include "gui/trade_app.h"

namespace {

// The built-in table's language.
constexpr int32_t kRussian = 0;

std::unique_ptr<QTranslator>& InstalledTranslator() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

}  // namespace

std::string InstallQtTranslations(int32_t language, const std::string& folder) {
    std::unique_ptr<QTranslator>& installed = InstalledTranslator();
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    // Qt's texts are English already.
    if (language != kRussian) return {};
    const QLocale locale(QLocale::Russian, QLocale::Russia);
    const QString dir = folder.empty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath)
                                       : QString::fromStdString(folder);
    auto translator = std::make_unique<QTranslator>();
    // The widgets' dialogs and buttons are Qt Base's.
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), dir) ||
        translator->isEmpty())
        return {};
    if (!QCoreApplication::installTranslator(translator.get())) return {};
    installed = std::move(translator);
    return "ru";
}
