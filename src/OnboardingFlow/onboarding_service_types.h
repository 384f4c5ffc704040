#pragma once
// The plain values that cross the onboarding service contracts. Never stored, never encoded.

#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <variant>

namespace OnboardingFlow {

struct OnboardingAuthResult
{
    bool isNewUser = false;
    QString userId;
    bool hasCompletedFullOnboarding = false;
};

enum class OnboardingAuthInProgressMethod { apple, google, email };

struct OnboardingAuthMethod
{
    struct Email
    {
        QString email;
        QString password;
    };
    struct SignUp
    {
        QString email;
        QString password;
    };
    struct Apple
    {
    };
    struct Google
    {
    };
    std::variant<Email, SignUp, Apple, Google> value;

    static OnboardingAuthMethod email(QString email, QString password)
    {
        return {Email{std::move(email), std::move(password)}};
    }
    static OnboardingAuthMethod signUp(QString email, QString password)
    {
        return {SignUp{std::move(email), std::move(password)}};
    }
    static OnboardingAuthMethod apple() { return {Apple{}}; }
    static OnboardingAuthMethod google() { return {Google{}}; }

    OnboardingAuthInProgressMethod inProgressMethod() const;
};

struct OnboardingAuthenticationState
{
    // None: idle.
    std::optional<OnboardingAuthInProgressMethod> inProgress;

    static OnboardingAuthenticationState idle() { return {}; }
    static OnboardingAuthenticationState running(OnboardingAuthInProgressMethod method) { return {method}; }
    bool isIdle() const { return !inProgress.has_value(); }

    friend bool operator==(const OnboardingAuthenticationState&, const OnboardingAuthenticationState&) = default;
};

struct OnboardingDictationState
{
    struct Recording
    {
        std::optional<QString> partialText;
        friend bool operator==(const Recording&, const Recording&) = default;
    };
    struct Succeeded
    {
        QString transcription;
        friend bool operator==(const Succeeded&, const Succeeded&) = default;
    };
    struct Failed
    {
        QString message;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct Idle
    {
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    struct Processing
    {
        friend bool operator==(const Processing&, const Processing&) = default;
    };
    struct PermissionDenied
    {
        friend bool operator==(const PermissionDenied&, const PermissionDenied&) = default;
    };
    std::variant<Recording, Succeeded, Failed, Idle, Processing, PermissionDenied> value;

    friend bool operator==(const OnboardingDictationState&, const OnboardingDictationState&) = default;
};

struct OnboardingLanguageSelection
{
    // None: unset, the user saved no dictation languages.
    std::optional<QStringList> stored;

    static OnboardingLanguageSelection storedCodes(QStringList codes) { return {std::move(codes)}; }
    static OnboardingLanguageSelection unset() { return {}; }
    bool isUnset() const { return !stored.has_value(); }

    friend bool operator==(const OnboardingLanguageSelection&, const OnboardingLanguageSelection&) = default;
};

struct OnboardingAudioDevice
{
    QString id;
    QString name;
    bool isDefault = false;
    bool isInternalMicrophone = false;

    friend bool operator==(const OnboardingAudioDevice&, const OnboardingAudioDevice&) = default;
};
size_t qHash(const OnboardingAudioDevice& device, size_t seed = 0) noexcept;

struct IntRange
{
    std::int64_t location = 0;
    std::int64_t length = 0;
    friend bool operator==(const IntRange&, const IntRange&) = default;
};

struct SpeechState
{
    struct Playing
    {
        std::optional<IntRange> wordRange;
        std::optional<IntRange> sentenceRange;
        std::optional<std::int64_t> wordIndex;
        std::optional<QString> word;
        friend bool operator==(const Playing&, const Playing&) = default;
    };
    struct Idle
    {
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    struct Paused
    {
        friend bool operator==(const Paused&, const Paused&) = default;
    };
    struct Finished
    {
        friend bool operator==(const Finished&, const Finished&) = default;
    };
    std::variant<Playing, Idle, Paused, Finished> value;

    friend bool operator==(const SpeechState&, const SpeechState&) = default;
};

struct PreloadItem
{
    QString text;
    // Empty: no particular voice.
    QString voiceID;
    friend bool operator==(const PreloadItem&, const PreloadItem&) = default;
};

enum class OnboardingScreenshotResult { success, failed, cancelled, shortcutUnavailable };

struct OnboardingShortcutObservationValue
{
    std::variant<QString, std::int64_t, double, bool> value;
    friend bool operator==(const OnboardingShortcutObservationValue&,
                           const OnboardingShortcutObservationValue&) = default;
};

struct OnboardingShortcutObservation
{
    QString screen;
    QString phase;
    QHash<QString, OnboardingShortcutObservationValue> attributes;
    friend bool operator==(const OnboardingShortcutObservation&, const OnboardingShortcutObservation&) = default;
};

enum class VoicePreviewPlaybackState { idle, loading, playing, failed };

struct VoicePreviewPlayback
{
    QString voiceID;
    VoicePreviewPlaybackState state = VoicePreviewPlaybackState::idle;
    friend bool operator==(const VoicePreviewPlayback&, const VoicePreviewPlayback&) = default;
};

// Identified by `id`; equality covers every field.
struct OnboardingVoice
{
    QString id;
    QString name;
    QLocale locale;
    std::optional<QUrl> previewURL;
    std::optional<QUrl> avatarURL;
    std::optional<QString> subtitle;
    bool isVerified = false;

    friend bool operator==(const OnboardingVoice&, const OnboardingVoice&) = default;
};
size_t qHash(const OnboardingVoice& voice, size_t seed = 0) noexcept;

// One tick of OnboardingMicrophoneService::deviceChanges.
struct DeviceChange
{
    friend bool operator==(const DeviceChange&, const DeviceChange&) = default;
};

} // namespace OnboardingFlow
