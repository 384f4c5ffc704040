#include "Dictation/PillPeriphery/pill_banner_strings.h"

#include "Foundation/l10n.h"

#include <mutex>

namespace vorela {

namespace {
const QString stringModule = QStringLiteral("DictationPillPeriphery");
}

QString pillBannerString(const char* key)
{
    static std::once_flag once;
    std::call_once(once, [] {
        fdn::l10n::registerStrings(
            stringModule,
            {
                {QStringLiteral("banner.headsUpBadge"), QStringLiteral("Heads up")},
                {QStringLiteral("dictation.slowMic.title"), QStringLiteral("Your microphone is slow to start")},
                {QStringLiteral("dictation.slowMic.body.builtIn"),
                 QStringLiteral("The first words may be lost. The computer's own microphone starts at once.")},
                {QStringLiteral("dictation.slowMic.body.generic"),
                 QStringLiteral("The first words may be lost. Pick a microphone that starts faster.")},
                {QStringLiteral("dictation.slowMic.changeMic"), QStringLiteral("Change Microphone")},
                {QStringLiteral("dictation.interruptedSaved.title"), QStringLiteral("Dictation interrupted")},
                {QStringLiteral("dictation.interruptedSaved.message"),
                 QStringLiteral("The microphone went away. What you said so far is saved on the Home page.")},
                {QStringLiteral("dictation.interruptedSaved.cta"), QStringLiteral("Open Home")},
            });
    });
    return fdn::l10n::string(stringModule, QString::fromLatin1(key));
}

} // namespace vorela
