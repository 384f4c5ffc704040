// The failures and notices that the on-device backend hands to its engine: one error type, the
// substituted-voice and unsupported-language events, and the texts of model-file statuses.
#pragma once

#include "Tessaline/speech_types.h"

#include <QString>

#include <exception>
#include <variant>
#include <vector>

namespace vorela::speech {

class LocalInferenceError : public std::exception
{
public:
    enum class Kind { voiceNotResolvable, voiceFilesUnavailable, underlying, decryptionKeyMissing };

    static LocalInferenceError voiceNotResolvable(QString voiceID);
    static LocalInferenceError voiceFilesUnavailable(QString voiceID, QString statusText);
    static LocalInferenceError underlying(std::exception_ptr error);
    static LocalInferenceError decryptionKeyMissing();

    Kind kind() const { return m_kind; }
    const QString& voiceID() const { return m_voiceID; }
    const QString& statusText() const { return m_statusText; }
    // Only for `underlying`.
    const std::exception_ptr& underlyingError() const { return m_underlying; }

    QString localizedDescription() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    LocalInferenceError(Kind kind, QString voiceID, QString statusText, std::exception_ptr underlying);

    Kind m_kind;
    QString m_voiceID;
    QString m_statusText;
    std::exception_ptr m_underlying;
    QByteArray m_what;
};

struct LocalInferenceVoiceFallbackEvent
{
    QString requestedVoiceID;
    QString requestedVoiceProvider;
    QString requestedVoiceGender;
    QString requestedMLVoiceID;
    QString requestedFileStatus;
    QString fallbackVoiceID;
    QString fallbackReason;

    bool operator==(const LocalInferenceVoiceFallbackEvent&) const = default;
};

struct LocalInferenceLanguageUnsupportedEvent
{
    QString requestedVoiceID;
    QString requestedVoiceProvider;
    QString requestedVoiceGender;
    QString resolvedMLVoiceID;
    QString detectedLanguage;
    QString textCharacterCountBucket;

    bool operator==(const LocalInferenceLanguageUnsupportedEvent&) const = default;
};

using LocalInferenceBackendEvent =
    std::variant<LocalInferenceVoiceFallbackEvent, LocalInferenceLanguageUnsupportedEvent>;

// A synthesis that failed after events were gathered: the engine emits them, then fails with
// `underlying`.
class LocalInferenceSynthesisFailure : public std::exception
{
public:
    LocalInferenceSynthesisFailure(std::exception_ptr underlying, std::vector<LocalInferenceBackendEvent> events)
        : underlying(std::move(underlying))
        , events(std::move(events))
    {
    }
    const char* what() const noexcept override { return "local inference synthesis failed"; }

    std::exception_ptr underlying;
    std::vector<LocalInferenceBackendEvent> events;
};

// "downloading", "unknown", "to_be_downloaded", "failed_to_load", "failed_to_decrypt", "ready_to_play".
QString fileStatusText(const Tessaline::FileStatus& status);

// By user-perceived characters: "0_99", "100_499", "500_1999" or "2000_plus".
QString textCharacterCountBucket(const QString& text);

// The readable text of any error on this road.
QString localInferenceErrorDescription(const std::exception_ptr& error);

} // namespace vorela::speech
