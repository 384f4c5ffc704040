// While another client holds the keyboard for secure input (a password prompt, the screen
// locker), the user's global shortcuts cannot reach us. The hint coordinator notices repeated
// playback-shortcut modifier holds during such an episode and explains it with one banner; the
// assessor tells the dictation start check whether secure input comes from the focused field.
#pragma once

#include "Banners/banner_service.h"

#include "AccessibilityKit/ax_focus_reader.h"
#include "AccessibilityKit/ax_secure_input.h"
#include "ShortcutsKit/key_combo.h"
#include "ShortcutsKit/secure_input_holder.h"
#include "ShortcutsKit/shortcut_events.h"

#include "Foundation/log.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <QDateTime>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace vorela::screenshot {

struct QualifyingModifier
{
    std::int64_t carbonMask = 0;
    std::uint64_t deviceMask = 0;
    std::uint64_t deviceFamilyMask = 0;

    auto operator<=>(const QualifyingModifier&) const = default;
};

using QualifyingModifiers = std::set<QualifyingModifier>;

// The modifiers of the playback shortcuts that a hold of modifiers can stand for: combinations
// that are not modifier-only, not doubled, with at least one modifier.
QualifyingModifiers qualifyingModifiersOf(const std::vector<ShortcutsKit::KeyComboPtr>& combos);

class SecureInputHintCoordinator
{
public:
    struct Sources
    {
        std::function<fdn::AsyncStream<ShortcutsKit::ShortcutEvent>()> shortcutEvents;
        // When the current secure-input episode began; none while it is off.
        std::function<std::optional<QDateTime>()> secureInputActiveSince;
        std::function<std::optional<ShortcutsKit::SecureInputHolder>()> holderProvider;
        std::function<QCoro::Task<QualifyingModifiers>()> qualifyingModifiers;
        std::function<bool()> isSecureInputLive;
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    };

    static inline const QString bannerId = QStringLiteral("secureinput.shortcut.blocked");

    SecureInputHintCoordinator(std::shared_ptr<BannerServiceType> banners, Sources sources);
    ~SecureInputHintCoordinator();

    // Starts reading the shortcut events; once.
    void startObserving();
    QCoro::Task<void> handle(ShortcutsKit::ShortcutEvent event);
    void showBanner(const QDateTime& at);

    bool bannerShownForEpisode() const { return m_bannerShownForEpisode; }

private:
    std::shared_ptr<BannerServiceType> m_banners;
    Sources m_sources;
    fdn::Logger m_logger;
    std::optional<fdn::TaskHandle<void>> m_observationTask;
    std::optional<QDateTime> m_currentEpisodeStart;
    bool m_bannerShownForEpisode = false;
    std::optional<QDateTime> m_lastShownAt;
    std::vector<QDateTime> m_attemptTimes;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The hint's content for the holder: the screen locker has its own body.
BannerContent secureInputHintContent(const std::optional<ShortcutsKit::SecureInputHolder>& holder);
// Whether an application id belongs to a screen locker.
bool isScreenLocker(const std::optional<QString>& applicationId);

enum class SecureInputCause { focusedFieldIsSecure, elsewhereOnSystem, handsFreeUndeliverable, ambiguous };
QString caseName(SecureInputCause cause);

struct SecureInputTargetDecision
{
    SecureInputCause cause = SecureInputCause::ambiguous;
    std::optional<QString> resolvedFieldAssessment;
    bool usedCacheFallback = false;
    std::optional<QString> frontmostBundleId;

    bool operator==(const SecureInputTargetDecision&) const = default;
};

namespace SecureInputTargetAssessor {

// "undetermined", "heuristicSecure", "secureField" or "normalField".
QString assessmentName(const AccessibilityKit::AXSecureInputAssessment& assessment);
SecureInputTargetDecision currentDecision(
    const std::optional<QString>& frontmostBundleId, const AccessibilityKit::AXFocusSnapshot& cachedSnapshot,
    const std::function<std::optional<AccessibilityKit::AXSecureInputAssessment>()>& liveAssessment);
// Password managers and the system's own secret prompts, by application id (any letter case).
bool isCredentialManager(const std::optional<QString>& bundleId);

} // namespace SecureInputTargetAssessor

} // namespace vorela::screenshot
