#include "Shortcuts/screenshot_shortcut_handler.h"

#include "Settings/playback_user_settings.h"
#include "Settings/user_preferences_interactor.h"

namespace vorela {

using ShortcutsKit::ShortcutActivationType;
using ShortcutsKit::ShortcutSetting;

namespace {

using Kind = ShortcutGesture::Kind;

} // namespace

std::shared_ptr<ScreenshotShortcutHandler> ScreenshotShortcutHandler::create(Dependencies dependencies,
                                                                             fdn::Clock& clock)
{
    auto handler = std::make_shared<ScreenshotShortcutHandler>(Passkey{}, std::move(dependencies), clock);
    handler->startObservingShortcutSettings();
    return handler;
}

ScreenshotShortcutHandler::ScreenshotShortcutHandler(Passkey, Dependencies dependencies, fdn::Clock& clock)
    : m_services(std::move(dependencies))
    , m_clock(clock)
    , m_cachedScreenshotSetting(PlaybackUserSettings::defaultScreenshotShortcut())
{
}

ScreenshotShortcutHandler::~ScreenshotShortcutHandler()
{
    for (const fdn::AnyTask& task : m_observeTasks)
        task.cancel();
    m_preparedPressEnd.cancel();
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
    if (!context.matches(m_cachedScreenshotSetting.keyCombo))
        return false;
    const bool tapsOnRelease = m_cachedScreenshotSetting.activationType == ShortcutActivationType::tap;
    const Kind kind = context.gesture.kind();
    return gestureFits(context.gesture) || (tapsOnRelease && (kind == Kind::holdStarted || kind == Kind::holdEnded));
}

void ScreenshotShortcutHandler::noticeOtherShortcut(const ShortcutContext& context)
{
    if (!m_preparedPress || !m_preparedPress->cutInBy(context))
        return;
    m_cancelledPress = m_preparedPress;
    dropPreparedPress();
}

void ScreenshotShortcutHandler::followPreparedPress(const ShortcutContext& context)
{
    const Kind kind = context.gesture.kind();
    if (kind == Kind::holdStarted && m_cachedScreenshotSetting.activationType == ShortcutActivationType::tap) {
        // What does not depend on how the press ends starts now; the release decides.
        m_preparedPressEnd.cancel();
        m_preparedPress = PreparedPress::of(context);
        m_cancelledPress.reset();
        m_services.interactor()->prepareScreenshot();
        return;
    }
    if (!m_preparedPress || !m_preparedPress->is(context))
        return;
    if (kind == Kind::tap) {
        // The capture takes what the press made.
        m_preparedPress.reset();
        m_preparedPressEnd.cancel();
        return;
    }
    // The tap of a short press comes right after its end; a hold ends without one.
    if (kind == Kind::holdEnded) {
        m_preparedPressEnd = unlessTappedSoon(
            m_clock, [](ShortcutHandler& self) { static_cast<ScreenshotShortcutHandler&>(self).dropPreparedPress(); });
    }
}

void ScreenshotShortcutHandler::dropPreparedPress()
{
    m_preparedPressEnd.cancel();
    if (!m_preparedPress)
        return;
    m_preparedPress.reset();
    m_services.interactor()->dropPreparedScreenshot();
}

QCoro::Task<ShortcutDispatchResolution> ScreenshotShortcutHandler::handle(ShortcutContext context)
{
    const QString name = QStringLiteral("screenshot");
    const QString domain = rawValue(ShortcutDomain::playback);
    const QString type = ShortcutsKit::rawValue(m_cachedScreenshotSetting.activationType);
    followPreparedPress(context);
    auto ignoredFor = [&](const QString& reason) {
        ShortcutDispatchResolution ignored{name, domain, type, ShortcutDispatchOutcome::ignored, {}};
        ignored.extraAttributes.try_emplace(TelemetryAttributeKey(QStringLiteral("shortcut.ignored_reason")), reason);
        return ignored;
    };
    if (!gestureFits(context.gesture))
        co_return ignoredFor(QStringLiteral("gesture_mismatch"));
    if (m_cancelledPress && m_cancelledPress->is(context))
        co_return ignoredFor(QStringLiteral("cancelled_by_other_shortcut"));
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
