// Explains with one banner that the desktop's area-screenshot shortcut cannot be used: asked
// before a screenshot reading (is it switched off?) and after it (did it keep failing to answer?).
#pragma once

#include "Banners/banner_service.h"
#include "Screenshot/symbolic_hot_key_reader.h"

#include "Foundation/log.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vorela::screenshot {

class ScreenshotDisclaimerCoordinator
{
public:
    enum class Outcome { ttsStarted, shortcutLikelyBlocked, shortcutDisabled, userCancelled, emptyOCR, otherFailure };
    static constexpr std::int64_t blockedThreshold = 2;
    static inline const QString bannerId = QStringLiteral("screenshot.shortcut.disclaimer");

    using HotKeyRead = std::function<QCoro::Task<std::optional<SymbolicHotKey>>()>;
    // Opens the desktop's keyboard settings; absent where none is known (the button is then hidden).
    using SettingsOpener = std::function<void()>;

    // `readHotKey`: required.
    ScreenshotDisclaimerCoordinator(std::shared_ptr<BannerServiceType> banners, HotKeyRead readHotKey,
                                    std::optional<SettingsOpener> openKeyboardSettings = std::nullopt);

    // True when the caller must not capture: the shortcut is switched off (the banner is shown).
    QCoro::Task<bool> shouldBailEarlyWithDisclaimer(QString source);
    // True when the banner was shown.
    bool report(Outcome outcome, const QString& source);

    std::int64_t consecutiveBlockedCount() const { return m_consecutiveBlockedCount; }
    BannerContent bannerContent() const;

private:
    void showBanner();

    std::int64_t m_consecutiveBlockedCount = 0;
    std::shared_ptr<BannerServiceType> m_banners;
    fdn::Logger m_logger;
    HotKeyRead m_readHotKey;
    std::optional<SettingsOpener> m_openKeyboardSettings;
};

// The log name of an outcome ("tts_started", ...).
QString outcomeName(ScreenshotDisclaimerCoordinator::Outcome outcome);
// The desktop's keyboard settings, where the current desktop has them.
std::optional<ScreenshotDisclaimerCoordinator::SettingsOpener> desktopKeyboardSettingsOpener();

} // namespace vorela::screenshot
