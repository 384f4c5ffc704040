#include "MainShellPages/main_shell_pages_strings.h"

#include "Foundation/l10n.h"
#include "Foundation/log.h"

#include <mutex>

namespace vorela {
namespace {

const QString kTable = QStringLiteral("MainShellPages");

void ensureLoaded()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!fdn::l10n::loadStrings(kTable,
                                    QStringLiteral(":/qt-project.org/imports/Vorela/MainShellPages/strings/en.json")))
            fdn::Logger(QStringLiteral("com.vorela.ai-assistant.MainShellPages"))
                .error(QStringLiteral("The main window's string table is missing; keys are shown"));
    });
}

} // namespace

QString mainShellPagesText(const QString& key)
{
    ensureLoaded();
    return fdn::l10n::string(kTable, key);
}

QString mainShellPagesFormat(const QString& key, const QStringList& args)
{
    ensureLoaded();
    return fdn::l10n::format(kTable, key, args);
}

} // namespace vorela
