#pragma once
// The user's onboarding answers: merged screen by screen, stored as JSON between launches and
// read by the application when the onboarding ends.

#include "Foundation/raw_value.h"

#include <QByteArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace OnboardingFlow {

enum class OnboardingAuthStatus { newUser, authenticated };
constexpr std::array<std::string_view, 2> fdnRawValues(const OnboardingAuthStatus*)
{
    return {"newUser", "authenticated"};
}

// The meaningful members of selectedUseCases.
inline const QString dictateUseCase = QStringLiteral("dictate");
inline const QString listenUseCase = QStringLiteral("listen");

struct UserPersonalizationModel
{
    std::optional<QString> selectedVoiceID;
    std::optional<QString> selectedVoiceName;
    std::optional<float> selectedSpeedFactor;
    std::optional<QString> userName;
    std::optional<QString> selectedAge;
    std::optional<QString> selectedGender;
    QSet<QString> selectedUseCases;
    QSet<QString> selectedSurveySources;
    std::optional<QString> selectedWorkPersona;
    QSet<QString> selectedTypingContexts;
    std::optional<QStringList> dictationLanguageCodes;
    std::optional<OnboardingAuthStatus> authStatus;
    std::optional<bool> hasCompletedFullOnboarding;
    std::optional<std::int64_t> dailyReadingGoalMinutes;
    std::optional<QString> lastCheckpointNodeID;

    bool includesDictation() const { return selectedUseCases.contains(dictateUseCase); }
    // "dictation", "read_out_loud", "both" or none: the user's onboarding path.
    std::optional<QString> primaryUseCase() const;

    // Each field takes the update's value where it has one (present; non-empty for the sets), so
    // an update sets or replaces a value but never erases one.
    UserPersonalizationModel merging(const UserPersonalizationModel& update) const;

    QJsonObject toJson() const;
    QByteArray toJsonBytes() const;
    // Every key may be missing; a wrong type anywhere throws fdn::DecodingError.
    static UserPersonalizationModel fromJson(const QJsonObject& object);
    static std::optional<UserPersonalizationModel> fromJsonBytes(const QByteArray& bytes);

    friend bool operator==(const UserPersonalizationModel&, const UserPersonalizationModel&) = default;
};

// The path of a set of use cases, as primaryUseCase.
std::optional<QString> onboardingPath(const QSet<QString>& useCases);

} // namespace OnboardingFlow
