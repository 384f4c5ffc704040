// The values the text extraction hands around: what was found and of what kind, where it came
// from, and why nothing was.
#pragma once

#include "Foundation/task.h"

#include <QString>
#include <QUuid>

#include <exception>
#include <optional>
#include <variant>

namespace vorela::readaloud {

// Ties an extraction's telemetry to the reading session and names the entry point.
struct ContentSelectionTelemetryContext
{
    QUuid sessionId;
    QString entrypoint;
    bool operator==(const ContentSelectionTelemetryContext&) const = default;
};

enum class CSContentMimeType { string, url, fileURL };

struct CSTextContent
{
    CSContentMimeType mimeType = CSContentMimeType::string;
    QString value;
    bool operator==(const CSTextContent&) const = default;
};

struct ContentSelectionResult
{
    CSTextContent content;
    std::optional<QString> applicationName;
    QString extractionMethod;
    QString sourceAppFamily;
    // The host name when it came with the text; else `pendingHostname` gives it (or nothing) once
    // the browser answers or its time is up, while the text already plays.
    std::optional<QString> websiteHostname;
    std::optional<fdn::TaskHandle<std::optional<QString>>> pendingHostname;
    bool operator==(const ContentSelectionResult& other) const
    {
        return content == other.content && applicationName == other.applicationName
            && extractionMethod == other.extractionMethod && sourceAppFamily == other.sourceAppFamily
            && websiteHostname == other.websiteHostname
            && pendingHostname.has_value() == other.pendingHostname.has_value();
    }
};

// `clipboardCannotBeKept`: nothing found, and the copy route was not taken because nothing could
// have kept the user's clipboard safe while it copied (no keeper process could start).
enum class ContentSelectionFailureReason { allExtractionStrategiesFailed, clipboardCannotBeKept };

struct ContentSelectionFailed
{
    ContentSelectionFailureReason reason = ContentSelectionFailureReason::allExtractionStrategiesFailed;
    bool operator==(const ContentSelectionFailed&) const = default;
};

// `text` or `failed`.
using ContentSelectionStatus = std::variant<ContentSelectionResult, ContentSelectionFailed>;

class ContentSelectorServiceError : public std::exception
{
public:
    enum class Kind { other, insufficientPermission, frontmostAppGettingFailure };

    static ContentSelectorServiceError other(QString message) { return {Kind::other, std::move(message)}; }
    static ContentSelectorServiceError insufficientPermission() { return {Kind::insufficientPermission, {}}; }
    static ContentSelectorServiceError frontmostAppGettingFailure() { return {Kind::frontmostAppGettingFailure, {}}; }

    Kind kind() const { return m_kind; }
    const QString& message() const { return m_message; }
    // The user-facing description.
    QString localizedDescription() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    ContentSelectorServiceError(Kind kind, QString message);

    Kind m_kind;
    QString m_message;
    QByteArray m_what;
};

} // namespace vorela::readaloud
