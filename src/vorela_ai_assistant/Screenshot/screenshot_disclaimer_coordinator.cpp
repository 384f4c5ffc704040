#include "Screenshot/screenshot_disclaimer_coordinator.h"

#include "Screenshot/screenshot_strings.h"

#include "LoggingSupport/logging_bootstrap.h"
#include "Platform/ScreenshotShortcut/screenshot_shortcut.h"

#include "Foundation/private_files.h"

#include <QProcess>

namespace vorela::screenshot {

namespace {

QString bracketed(const QString& source)
{
    return QLatin1Char('[') + source;
}

} // namespace

QString outcomeName(ScreenshotDisclaimerCoordinator::Outcome outcome)
{
    using Outcome = ScreenshotDisclaimerCoordinator::Outcome;
    switch (outcome) {
    case Outcome::ttsStarted:
        return QStringLiteral("tts_started");
    case Outcome::shortcutLikelyBlocked:
        return QStringLiteral("shortcut_likely_blocked");
    case Outcome::shortcutDisabled:
        return QStringLiteral("shortcut_disabled");
    case Outcome::userCancelled:
        return QStringLiteral("user_cancelled");
    case Outcome::emptyOCR:
        return QStringLiteral("empty_ocr");
    case Outcome::otherFailure:
        break;
    }
    return QStringLiteral("other_failure");
}

std::optional<ScreenshotDisclaimerCoordinator::SettingsOpener> desktopKeyboardSettingsOpener()
{
    const auto tool = Platform::ScreenshotShortcut::screenshotToolOf(Platform::ScreenshotShortcut::currentDesktop());
    if (!tool || tool->keyboardSettingsCommand.isEmpty())
        return std::nullopt;
    const QStringList command = tool->keyboardSettingsCommand.split(QLatin1Char(' '));
    return [command] {
        const fdn::files::SessionUmaskScope sessionUmask;
        QProcess::startDetached(command.first(), command.mid(1));
    };
}

ScreenshotDisclaimerCoordinator::ScreenshotDisclaimerCoordinator(std::shared_ptr<BannerServiceType> banners,
                                                                 HotKeyRead readHotKey,
                                                                 std::optional<SettingsOpener> openKeyboardSettings)
    : m_banners(std::move(banners))
    , m_logger(LoggingSupport::LogLabel::qualified(QStringLiteral("ScreenshotDisclaimer")))
    , m_readHotKey(std::move(readHotKey))
    , m_openKeyboardSettings(std::move(openKeyboardSettings))
{
}

QCoro::Task<bool> ScreenshotDisclaimerCoordinator::shouldBailEarlyWithDisclaimer(QString source)
{
    auto read = m_readHotKey;
    const auto hotKey = co_await read();
    if (!hotKey || hotKey->isEnabled) {
        const QString status = hotKey ? QStringLiteral("enabled") : QStringLiteral("unknown");
        m_logger.debug(bracketed(source) + QStringLiteral("] Path A: hotkey 31 status = ") + status
                       + QStringLiteral(" → proceeding with capture"));
        co_return false;
    }
    m_logger.debug(bracketed(source)
                   + QStringLiteral("] Path A: hotkey 31 explicitly disabled → showing disclaimer banner (counter "
                                    "unchanged: ")
                   + QString::number(m_consecutiveBlockedCount) + QStringLiteral(")"));
    showBanner();
    co_return true;
}

bool ScreenshotDisclaimerCoordinator::report(Outcome outcome, const QString& source)
{
    const QString count = QString::number(m_consecutiveBlockedCount);
    switch (outcome) {
    case Outcome::ttsStarted:
        if (m_consecutiveBlockedCount <= 0)
            m_logger.debug(bracketed(source) + QStringLiteral("] outcome=tts_started (counter already 0)"));
        else
            m_logger.debug(bracketed(source) + QStringLiteral("] outcome=tts_started → resetting counter ") + count
                           + QStringLiteral(" → 0"));
        m_consecutiveBlockedCount = 0;
        return false;
    case Outcome::shortcutLikelyBlocked: {
        ++m_consecutiveBlockedCount;
        const QString now = QString::number(m_consecutiveBlockedCount);
        m_logger.debug(bracketed(source) + QStringLiteral("] outcome=shortcut_likely_blocked → counter now ") + now
                       + QStringLiteral("/") + QString::number(blockedThreshold));
        if (m_consecutiveBlockedCount < blockedThreshold)
            return false;
        m_logger.debug(bracketed(source) + QStringLiteral("] counter ") + now + QStringLiteral(" ≥ threshold ")
                       + QString::number(blockedThreshold) + QStringLiteral(" → showing disclaimer banner"));
        showBanner();
        return true;
    }
    case Outcome::shortcutDisabled:
        m_logger.debug(bracketed(source)
                       + QStringLiteral("] outcome=shortcut_disabled (post-capture race) → showing disclaimer banner "
                                        "(counter unchanged: ")
                       + count + QStringLiteral(")"));
        showBanner();
        return true;
    case Outcome::userCancelled:
    case Outcome::emptyOCR:
    case Outcome::otherFailure:
        break;
    }
    m_logger.debug(bracketed(source) + QStringLiteral("] outcome=") + outcomeName(outcome)
                   + QStringLiteral(" → counter unchanged (") + count + QStringLiteral(")"));
    return false;
}

BannerContent ScreenshotDisclaimerCoordinator::bannerContent() const
{
    BannerContent content;
    content.badge = BannerContent::Badge{screenshotString("banner.headsUpBadge"), QStringLiteral("dialog-information"),
                                         BannerContent::Badge::Style::neutral};
    content.title = screenshotString("screenshot.banner.shortcutDisclaimer.title");
    content.body = screenshotString("screenshot.banner.shortcutDisclaimer.body");
    if (m_openKeyboardSettings) {
        content.primaryAction = BannerContent::Action{screenshotString("screenshot.alert.openKeyboardSettings"),
                                                      QStringLiteral("open_keyboard_settings"),
                                                      *m_openKeyboardSettings};
    }
    content.isDismissible = true;
    content.autoDismissAfter = 10.0;
    return content;
}

void ScreenshotDisclaimerCoordinator::showBanner()
{
    m_banners->show(bannerContent(), bannerId, BannerPlacement::topRightOfCursorScreen);
}

} // namespace vorela::screenshot
