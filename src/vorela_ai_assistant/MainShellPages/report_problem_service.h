#pragma once
// The problem-report service as the report dialog reaches it: send a report about no session or
// about one dictation session, and the recorded report or the failure the user is shown.

#include "Foundation/container.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <exception>
#include <optional>

namespace vorela {

struct ReportProblemSubmission
{
    QUuid bundleId;
    QString incidentType;
    std::optional<QUuid> sessionId;
    QUrl localBundleURL;
    QString storagePath;
    std::optional<QUrl> supportEmailURL;

    friend bool operator==(const ReportProblemSubmission&, const ReportProblemSubmission&) = default;
};

// A report that could not be completed. `message` is a whole sentence shown as it stands.
class ReportProblemFailure final : public std::exception
{
public:
    ReportProblemFailure(QString message, std::optional<QUrl> localBundleURL = {},
                         std::optional<QUrl> supportEmailURL = {})
        : m_message(std::move(message))
        , m_utf8(m_message.toUtf8())
        , m_localBundleURL(std::move(localBundleURL))
        , m_supportEmailURL(std::move(supportEmailURL))
    {
    }

    const QString& message() const { return m_message; }
    // The bundle kept on disk when one was built.
    const std::optional<QUrl>& localBundleURL() const { return m_localBundleURL; }
    // A pre-filled mail to the support mailbox.
    const std::optional<QUrl>& supportEmailURL() const { return m_supportEmailURL; }
    const char* what() const noexcept override { return m_utf8.constData(); }

    friend bool operator==(const ReportProblemFailure& a, const ReportProblemFailure& b)
    {
        return a.m_message == b.m_message && a.m_localBundleURL == b.m_localBundleURL
            && a.m_supportEmailURL == b.m_supportEmailURL;
    }

private:
    QString m_message;
    QByteArray m_utf8;
    std::optional<QUrl> m_localBundleURL;
    std::optional<QUrl> m_supportEmailURL;
};

// Main thread. Both trim the text, build, upload and record the bundle; they throw
// ReportProblemFailure when the report cannot be completed (other errors may reach the caller).
class ReportProblemServicing
{
public:
    virtual ~ReportProblemServicing() = default;
    virtual QCoro::Task<ReportProblemSubmission> submitGeneralReport(QString userMessage) = 0;
    virtual QCoro::Task<ReportProblemSubmission> submitSessionReport(QString userMessage, QUuid sessionId) = 0;
};

// Registered by the composition root.
inline const fdn::Key<ReportProblemServicing> reportProblemServiceKey{
    QStringLiteral("reportProblemService"), fdn::Lifetime::shared, fdn::ThreadRule::main, {}};

} // namespace vorela
