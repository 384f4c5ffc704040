#include "Screenshot/screenshot_strings.h"

#include "Foundation/l10n.h"

#include <mutex>

namespace vorela::screenshot {

namespace {

const QString module = QStringLiteral("Screenshot");

void registerDefaults()
{
    fdn::l10n::registerStrings(
        module,
        {
            {QStringLiteral("screenshot.alert.screenRecordingDenied.title"),
             QStringLiteral("Screen capture is not available")},
            {QStringLiteral("screenshot.alert.screenRecordingDenied.message"),
             QStringLiteral("This desktop offers applications no screen capture, so Vorela cannot capture the "
                            "screen here.")},
            {QStringLiteral("screenshot.alert.openPrivacySettings"), QStringLiteral("Open Settings")},
            {QStringLiteral("common.dismiss"), QStringLiteral("Dismiss")},
            {QStringLiteral("banner.headsUpBadge"), QStringLiteral("Heads up")},
            {QStringLiteral("screenshot.banner.shortcutDisclaimer.title"),
             QStringLiteral("Screenshot shortcut unavailable")},
            {QStringLiteral("screenshot.banner.shortcutDisclaimer.body"),
             QStringLiteral("Your desktop's shortcut for copying a screenshot of an area is turned off or did not "
                            "respond. Turn it on in the keyboard settings, or capture with Vorela's own tool.")},
            {QStringLiteral("screenshot.alert.openKeyboardSettings"), QStringLiteral("Open Keyboard Settings")},
            {QStringLiteral("secureInput.banner.title"), QStringLiteral("Shortcuts are blocked right now")},
            {QStringLiteral("secureInput.banner.body.loginwindow"),
             QStringLiteral("The screen locker holds the keyboard, so your shortcuts cannot reach Vorela until "
                            "your computer is unlocked.")},
            {QStringLiteral("secureInput.banner.body.unknownHolder"),
             QStringLiteral("Another application holds the keyboard for secure input (such as a password field), "
                            "so your shortcuts cannot reach Vorela. Close or leave it and try again.")},
        });
}

} // namespace

QString screenshotString(const char* key)
{
    static std::once_flag once;
    std::call_once(once, registerDefaults);
    return fdn::l10n::string(module, QString::fromLatin1(key));
}

} // namespace vorela::screenshot
