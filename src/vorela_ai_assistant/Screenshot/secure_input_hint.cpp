#include "Screenshot/secure_input_hint.h"

#include "Screenshot/screenshot_strings.h"

#include "LoggingSupport/logging_bootstrap.h"

#include "Foundation/executor.h"

namespace vorela::screenshot {

namespace {

using AccessibilityKit::AXSecureFieldAssessment;
using AccessibilityKit::AXSecureInputAssessment;
using ShortcutsKit::KeySide;
using ShortcutsKit::Modifier;

constexpr std::int64_t shiftCarbonMask = 0x200;
constexpr qint64 minimumEpisodeAgeSeconds = 15;
constexpr qint64 attemptWindowSeconds = 30;
constexpr qint64 cooldownSeconds = 300;

QualifyingModifier qualifying(const ShortcutsKit::ModifierSpec& spec)
{
    struct Row
    {
        std::int64_t carbon;
        std::uint64_t left, right, either, family;
    };
    auto row = [](Modifier modifier) -> Row {
        switch (modifier) {
        case Modifier::command:
            return {0x100, 0x8, 0x10, 0x18, 0x18};
        case Modifier::option:
            return {0x800, 0x20, 0x40, 0x60, 0x60};
        case Modifier::shift:
            return {0x200, 0x2, 0x4, 0x6, 0x6};
        case Modifier::control:
            return {0x1000, 0x1, 0x2000, 0x2001, 0x2001};
        case Modifier::function:
            break;
        }
        return {0x20000, 0, 0, 0, 0};
    }(spec.modifier());
    const std::uint64_t device = spec.side() == KeySide::left ? row.left
        : spec.side() == KeySide::right                       ? row.right
                                                              : row.either;
    return {row.carbon, device, row.family};
}

qint64 secondsBetween(const QDateTime& from, const QDateTime& to)
{
    return from.msecsTo(to) / 1000;
}

} // namespace

QualifyingModifiers qualifyingModifiersOf(const std::vector<ShortcutsKit::KeyComboPtr>& combos)
{
    QualifyingModifiers result;
    for (const auto& combo : combos) {
        if (!combo || combo->isModifierOnly() || combo->doubledModifiers() || combo->modifiers() == 0)
            continue;
        if (combo->modifierSpecs().empty()) {
            result.insert({combo->modifiers(), 0, 0});
            continue;
        }
        for (const auto& spec : combo->modifierSpecs())
            result.insert(qualifying(spec));
    }
    return result;
}

bool isScreenLocker(const std::optional<QString>& applicationId)
{
    static const QStringList lockers = {
        QStringLiteral("com.apple.loginwindow"),
        QStringLiteral("xscreensaver"),
        QStringLiteral("i3lock"),
        QStringLiteral("light-locker"),
        QStringLiteral("xsecurelock"),
        QStringLiteral("slock"),
        QStringLiteral("gnome-screensaver"),
        QStringLiteral("xfce4-screensaver"),
        QStringLiteral("mate-screensaver"),
        QStringLiteral("cinnamon-screensaver"),
        QStringLiteral("kscreenlocker_greet"),
        QStringLiteral("xlock"),
    };
    return applicationId && lockers.contains(*applicationId);
}

BannerContent secureInputHintContent(const std::optional<ShortcutsKit::SecureInputHolder>& holder)
{
    BannerContent content;
    content.badge = BannerContent::Badge{screenshotString("banner.headsUpBadge"), QStringLiteral("dialog-information"),
                                         BannerContent::Badge::Style::neutral};
    content.title = screenshotString("secureInput.banner.title");
    content.body = isScreenLocker(holder ? holder->bundleIdentifier : std::nullopt)
        ? screenshotString("secureInput.banner.body.loginwindow")
        : screenshotString("secureInput.banner.body.unknownHolder");
    content.isDismissible = true;
    content.autoDismissAfter = 10.0;
    return content;
}

SecureInputHintCoordinator::SecureInputHintCoordinator(std::shared_ptr<BannerServiceType> banners, Sources sources)
    : m_banners(std::move(banners))
    , m_sources(std::move(sources))
    , m_logger(LoggingSupport::LogLabel::qualified(QStringLiteral("SecureInputHint")))
{
}

SecureInputHintCoordinator::~SecureInputHintCoordinator()
{
    *m_alive = false;
    if (m_observationTask)
        m_observationTask->cancel();
}

void SecureInputHintCoordinator::startObserving()
{
    if (m_observationTask)
        return;
    auto stream = m_sources.shortcutEvents();
    std::weak_ptr<bool> alive = m_alive;
    auto loop = [this, alive, stream = std::move(stream)](std::stop_token token) mutable -> QCoro::Task<void> {
        while (auto event = co_await stream.next(token)) {
            if (token.stop_requested() || alive.expired())
                co_return;
            co_await handle(std::move(*event));
        }
    };
    m_observationTask = fdn::spawn(fdn::mainExecutor(), std::move(loop));
}

QCoro::Task<void> SecureInputHintCoordinator::handle(ShortcutsKit::ShortcutEvent event)
{
    const QDateTime t = m_sources.now();
    const auto s = m_sources.secureInputActiveSince();
    if (!s || !m_sources.isSecureInputLive()) {
        m_currentEpisodeStart.reset();
        m_bannerShownForEpisode = false;
        m_attemptTimes.clear();
        co_return;
    }
    if (m_currentEpisodeStart != s) {
        m_currentEpisodeStart = s;
        m_bannerShownForEpisode = false;
        m_attemptTimes.clear();
        m_logger.debug(QStringLiteral("secure-input episode observed (age ") + QString::number(secondsBetween(*s, t))
                       + QStringLiteral("s)"));
    }
    if (m_bannerShownForEpisode)
        co_return;
    if (event.action.kind() != ShortcutsKit::ShortcutAction::Kind::holdStarted
        || !event.shortcut.id.startsWith(QStringLiteral("modifier_")))
        co_return;
    if (s->msecsTo(t) < minimumEpisodeAgeSeconds * 1000)
        co_return;
    const std::int64_t held = event.metadata.modifiers;
    if ((held & ~shiftCarbonMask) == 0)
        co_return;

    auto provider = m_sources.qualifyingModifiers;
    const QualifyingModifiers qualifying = co_await provider();
    const auto raw = event.metadata.observedRawFlags;
    bool qualifies = false;
    for (const auto& m : qualifying) {
        const bool withinMask = (held & ~m.carbonMask) == 0;
        const bool sideMatches = m.deviceMask == 0 || !raw || (*raw & m.deviceFamilyMask) == 0
            || (*raw & m.deviceMask) != 0;
        if (withinMask && sideMatches) {
            qualifies = true;
            break;
        }
    }
    if (!qualifies)
        co_return;

    std::erase_if(m_attemptTimes, [&t](const QDateTime& at) { return at.msecsTo(t) >= attemptWindowSeconds * 1000; });
    const bool firstInWindow = m_attemptTimes.empty();
    m_attemptTimes.push_back(t);
    if (firstInWindow)
        co_return;
    if (m_lastShownAt && m_lastShownAt->msecsTo(t) < cooldownSeconds * 1000)
        co_return;
    showBanner(t);
}

void SecureInputHintCoordinator::showBanner(const QDateTime& at)
{
    const auto holder = m_sources.holderProvider ? m_sources.holderProvider() : std::nullopt;
    const bool shown = m_banners->showIfIdle(secureInputHintContent(holder), bannerId,
                                             BannerPlacement::topRightOfCursorScreen, {});
    if (!shown) {
        m_logger.info("secure-input hint banner dropped (another banner active) — will retry on next attempt");
        return;
    }
    m_bannerShownForEpisode = true;
    m_lastShownAt = at;
    m_attemptTimes.clear();
    m_logger.info(QStringLiteral("showing secure-input hint banner (reported holder: ")
                  + (holder ? holder->summary() : QStringLiteral("unresolved")) + QStringLiteral(")"));
}

QString caseName(SecureInputCause cause)
{
    switch (cause) {
    case SecureInputCause::focusedFieldIsSecure:
        return QStringLiteral("focusedFieldIsSecure");
    case SecureInputCause::elsewhereOnSystem:
        return QStringLiteral("elsewhereOnSystem");
    case SecureInputCause::handsFreeUndeliverable:
        return QStringLiteral("handsFreeUndeliverable");
    case SecureInputCause::ambiguous:
        break;
    }
    return QStringLiteral("ambiguous");
}

namespace SecureInputTargetAssessor {

QString assessmentName(const AXSecureInputAssessment& assessment)
{
    switch (assessment.kind()) {
    case AXSecureInputAssessment::Kind::undetermined:
        return QStringLiteral("undetermined");
    case AXSecureInputAssessment::Kind::heuristicSecure:
        return QStringLiteral("heuristicSecure");
    case AXSecureInputAssessment::Kind::evaluated:
        break;
    }
    if (const auto field = assessment.fieldAssessment()) {
        switch (*field) {
        case AXSecureFieldAssessment::heuristicSecure:
            return QStringLiteral("heuristicSecure");
        case AXSecureFieldAssessment::secureField:
            return QStringLiteral("secureField");
        case AXSecureFieldAssessment::undetermined:
            return QStringLiteral("undetermined");
        }
    }
    return assessment.isSecureField() ? QStringLiteral("secureField") : QStringLiteral("normalField");
}

SecureInputTargetDecision currentDecision(const std::optional<QString>& frontmostBundleId,
                                          const AccessibilityKit::AXFocusSnapshot& cachedSnapshot,
                                          const std::function<std::optional<AXSecureInputAssessment>()>& liveAssessment)
{
    if (!frontmostBundleId)
        return {SecureInputCause::ambiguous, std::nullopt, false, std::nullopt};
    std::optional<AXSecureInputAssessment> assessment = liveAssessment ? liveAssessment() : std::nullopt;
    bool usedCache = false;
    const bool undetermined = !assessment || assessment->kind() == AXSecureInputAssessment::Kind::undetermined;
    if (undetermined && cachedSnapshot.hadFocusedElement && cachedSnapshot.bundleId == frontmostBundleId) {
        assessment = cachedSnapshot.secureInput;
        usedCache = true;
    }
    const QString name = assessmentName(assessment.value_or(AXSecureInputAssessment::undetermined()));
    SecureInputCause cause = SecureInputCause::ambiguous;
    if (name == QLatin1String("secureField") || name == QLatin1String("heuristicSecure"))
        cause = SecureInputCause::focusedFieldIsSecure;
    else if (name == QLatin1String("normalField"))
        cause = SecureInputCause::elsewhereOnSystem;
    static const fdn::Logger logger(QStringLiteral("SecureInputTargetAssessor"));
    logger.info(QStringLiteral("secure-input target decision: cause=") + caseName(cause) + QStringLiteral(" bundle=")
                + *frontmostBundleId + QStringLiteral(" assessment=") + name + QStringLiteral(" cacheFallback=")
                + (usedCache ? QStringLiteral("true") : QStringLiteral("false")));
    return {cause, name, usedCache, frontmostBundleId};
}

bool isCredentialManager(const std::optional<QString>& bundleId)
{
    if (!bundleId || bundleId->isEmpty())
        return false;
    // The same applications under their Linux application ids (desktop-file ids, WM_CLASS).
    static const QStringList prefixes = {
        QStringLiteral("proton-pass"),
        QStringLiteral("me.proton.pass"),
        QStringLiteral("1password"),
        QStringLiteral("com.1password."),
        QStringLiteral("org.gnome.seahorse"),
        QStringLiteral("org.kde.kwalletmanager"),
        QStringLiteral("org.gnome.keyring"),
        QStringLiteral("polkit-gnome-authentication-agent"),
        QStringLiteral("bitwarden"),
        QStringLiteral("com.bitwarden."),
        QStringLiteral("keeper"),
        QStringLiteral("dashlane"),
        QStringLiteral("lastpass"),
        QStringLiteral("nordpass"),
        QStringLiteral("enpass"),
        QStringLiteral("in.sinew.enpass"),
        QStringLiteral("org.keepassxc."),
        QStringLiteral("keepassxc"),
        QStringLiteral("keepass2"),
        QStringLiteral("org.gnome.world.secrets"),
    };
    const QString lowered = bundleId->toLower();
    for (const auto& prefix : prefixes) {
        if (lowered.startsWith(prefix))
            return true;
    }
    return isScreenLocker(lowered);
}

} // namespace SecureInputTargetAssessor

} // namespace vorela::screenshot
