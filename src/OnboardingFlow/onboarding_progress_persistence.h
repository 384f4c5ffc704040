#pragma once
// What survives a quit or a relaunch: the answers, the graph the run is locked to and the
// finished nodes. Failures are silent: what cannot be stored is not, what cannot be read is none.

#include "OnboardingFlow/flow_session_state.h"
#include "OnboardingFlow/user_personalization_model.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace fdn {
class UserDefaults;
}

namespace OnboardingFlow {

class OnboardingProgressPersistence
{
public:
    virtual ~OnboardingProgressPersistence() = default;
    virtual void savePersonalization(const UserPersonalizationModel& personalization) = 0;
    virtual std::optional<UserPersonalizationModel> loadPersonalization() = 0;
    virtual void saveLockedFlowGraph(const QByteArray& data) = 0;
    virtual std::optional<QByteArray> loadLockedFlowGraph() = 0;
    virtual void saveSessionState(const FlowSessionState& state) = 0;
    virtual std::optional<FlowSessionState> loadSessionState() = 0;
    // Removes the three stored values.
    virtual void clear() = 0;
};

// Each value is base64 text of its bytes in the defaults (they have no data type); text of
// another type or bad base64 reads as none. Main thread.
class UserDefaultsOnboardingProgressPersistence final : public OnboardingProgressPersistence
{
public:
    static inline const QString progressKey = QStringLiteral("com.vorela.onboarding.progress");
    static inline const QString flowGraphKey = QStringLiteral("com.vorela.onboarding.lockedFlowGraph");
    static inline const QString sessionStateKey = QStringLiteral("com.vorela.onboarding.sessionState");

    explicit UserDefaultsOnboardingProgressPersistence(fdn::UserDefaults& defaults) : m_defaults(defaults) {}

    void savePersonalization(const UserPersonalizationModel& personalization) override;
    std::optional<UserPersonalizationModel> loadPersonalization() override;
    void saveLockedFlowGraph(const QByteArray& data) override;
    std::optional<QByteArray> loadLockedFlowGraph() override;
    void saveSessionState(const FlowSessionState& state) override;
    std::optional<FlowSessionState> loadSessionState() override;
    void clear() override;

private:
    void saveData(const QString& key, const QByteArray& data);
    std::optional<QByteArray> loadData(const QString& key) const;

    fdn::UserDefaults& m_defaults;
};

} // namespace OnboardingFlow
