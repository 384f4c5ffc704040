#include "Shortcuts/screenshot_shortcut_handler.h"

#include "Settings/playback_user_settings.h"
#include "Settings/user_preferences_interactor.h"

namespace vorela {

using ShortcutsKit::ShortcutActivationType;
using ShortcutsKit::ShortcutSetting;

std::shared_ptr<ScreenshotShortcutHandler> ScreenshotShortcutHandler::create(Dependencies dependencies)
{
    auto handler = std::make_shared<ScreenshotShortcutHandler>(Passkey{}, std::move(dependencies));
    handler->startObservingShortcutSettings();
    return handler;
}

ScreenshotShortcutHandler::ScreenshotShortcutHandler(Passkey, Dependencies dependencies)
    : m_services(std::move(dependencies))
    , m_cachedScreenshotSetting(PlaybackUserSettings::defaultScreenshotShortcut())
{
}

ScreenshotShortcutHandler::~ScreenshotShortcutHandler()
{
    for (const fdn::AnyTask& task : m_observeTasks)
        task.cancel();
}

bool ScreenshotShortcutHandler::gestureFits(const ShortcutGesture& gesture) const
{
    switch (m_cachedScreenshotSetting.activationType) {
    case ShortcutActivationType::hold:
        return gesture.kind() == ShortcutGesture::Kind::holdStarted;
    case ShortcutActivationType::tap:
        return gesture.kind() == ShortcutGesture::Kind::tap;
    case ShortcutActivationType::doubleTap:
        return gesture.kind() == ShortcutGesture::Kind::doubleTap;
    }
    return false;
}

bool ScreenshotShortcutHandler::canHandle(const ShortcutContext& context)
{
    return context.matches(m_cachedScreenshotSetting.keyCombo) && gestureFits(context.gesture);
}

QCoro::Task<ShortcutDispatchResolution> ScreenshotShortcutHandler::handle(ShortcutContext context)
{
    const QString name = QStringLiteral("screenshot");
    const QString domain = rawValue(ShortcutDomain::playback);
    const QString type = ShortcutsKit::rawValue(m_cachedScreenshotSetting.activationType);
    if (!gestureFits(context.gesture)) {
        ShortcutDispatchResolution ignored{name, domain, type, ShortcutDispatchOutcome::ignored, {}};
        ignored.extraAttributes.try_emplace(TelemetryAttributeKey(QStringLiteral("shortcut.ignored_reason")),
                                            QStringLiteral("gesture_mismatch"));
        co_return ignored;
    }
    // Recorded before the capture starts: the interactor may still refuse to read.
    const ObservabilityScope scope = m_services.observability()->makeScope(TelemetryFeatureArea::shortcuts);
    const TelemetryAttributes attributes = context.actionTelemetryAttributes(
        name, domain, type, QStringLiteral("attempted"), QStringLiteral("global_shortcut"), {});
    scope.emit(ObservabilityEventSpec{TelemetryEventName(QStringLiteral("shortcut.triggered")), TelemetrySeverity::info,
                                      TelemetryRoute::cloudSignal, TelemetryPrivacyClass::operational,
                                      TelemetryCardinality::medium},
               attributes);
    m_services.interactor()->playScreenshot();
    ShortcutDispatchResolution accepted{name, domain, type, ShortcutDispatchOutcome::accepted, {}};
    co_return accepted;
}

void ScreenshotShortcutHandler::startObservingShortcutSettings()
{
    std::weak_ptr<ScreenshotShortcutHandler> weak = std::static_pointer_cast<ScreenshotShortcutHandler>(
        shared_from_this());
    fdn::spawn(fdn::mainExecutor(), [weak]() -> QCoro::Task<void> {
        auto self = weak.lock();
        if (!self)
            co_return;
        const SettingPtr<ShortcutSetting> setting =
            self->m_services.currentUser()->preferencesInteractor()->playback()->screenshotShortcut;
        std::vector<fdn::AnyTask> tasks;
        tasks.push_back(setting->observe([weak](const ShortcutSetting& value) {
            if (auto handler = weak.lock())
                handler->m_cachedScreenshotSetting = value;
        }));
        self->m_observeTasks = std::move(tasks);
    });
}

} // namespace vorela
