#pragma once
// Doubles of the pages' neighbours: a report service whose answers the test gives, the remote
// gate, the grammar polish analytics sink and the link opener, each keeping what it was asked.

#include "MainShellPages/grammar_polish_remote_gate.h"
#include "MainShellPages/report_problem_service.h"
#include "MainShellPages/support_links.h"

#include "GrammarPolishKit/grammar_polish_analytics_event.h"

#include "Foundation/oneshot.h"

#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

namespace vorela::pages_testing {

// Each report waits until the test answers it.
class FakeReportProblemService final : public ReportProblemServicing
{
public:
    using Answer = std::variant<ReportProblemSubmission, ReportProblemFailure, std::runtime_error>;
    struct Call
    {
        QString message;
        std::optional<QUuid> session;
        fdn::OneShot<Answer> answer;
    };

    QCoro::Task<ReportProblemSubmission> submitGeneralReport(QString userMessage) override
    {
        return wait(std::move(userMessage), std::nullopt);
    }
    QCoro::Task<ReportProblemSubmission> submitSessionReport(QString userMessage, QUuid sessionId) override
    {
        return wait(std::move(userMessage), sessionId);
    }

    std::vector<Call> calls;

private:
    QCoro::Task<ReportProblemSubmission> wait(QString message, std::optional<QUuid> session)
    {
        fdn::OneShot<Answer> answer;
        calls.push_back({std::move(message), session, answer});
        const std::optional<Answer> given = co_await answer.wait();
        if (const auto* submission = std::get_if<ReportProblemSubmission>(&*given))
            co_return *submission;
        if (const auto* failure = std::get_if<ReportProblemFailure>(&*given))
            throw *failure;
        throw std::get<std::runtime_error>(*given);
    }
};

// Every report fails at once, with a mail to support, as an upload that cannot be made does.
class FailingReportProblemService final : public ReportProblemServicing
{
public:
    QCoro::Task<ReportProblemSubmission> submitGeneralReport(QString) override { return fail(); }
    QCoro::Task<ReportProblemSubmission> submitSessionReport(QString, QUuid) override { return fail(); }

private:
    static QCoro::Task<ReportProblemSubmission> fail()
    {
        throw ReportProblemFailure(QStringLiteral("The diagnostics could not be uploaded."), std::nullopt,
                                   supportMailLink(QStringLiteral("Problem report")));
        co_return ReportProblemSubmission{};
    }
};

inline ReportProblemSubmission submission(const QUuid& bundle = QUuid::createUuid())
{
    ReportProblemSubmission s;
    s.bundleId = bundle;
    s.incidentType = QStringLiteral("app_support");
    s.localBundleURL = QUrl::fromLocalFile(QStringLiteral("/tmp/bundle.zip"));
    return s;
}

class FakeRemoteGate final : public GrammarPolishRemoteGating
{
public:
    bool enabled = true;
    bool ambientRail = false;
    int ambientReads = 0;

    bool isEnabled() override { return enabled; }
    bool isAmbientRailEnabled() override
    {
        ++ambientReads;
        return ambientRail;
    }
    fdn::AsyncStream<bool> flagChanges() override
    {
        auto [stream, continuation] = fdn::makeStream<bool>(fdn::Buffering::unbounded());
        continuation.yield(enabled);
        streams.push_back(continuation);
        return std::move(stream);
    }
    // The remote flags were refreshed.
    void refresh()
    {
        for (const auto& stream : streams)
            stream.yield(enabled);
    }

    std::vector<fdn::StreamContinuation<bool>> streams;
};

class RecordingGrammarPolishAnalytics final : public GrammarPolishKit::GrammarPolishAnalyticsTracking
{
public:
    void track(const GrammarPolishKit::GrammarPolishAnalyticsEvent& event) override { events.push_back(event); }
    void setUserProperty(const QString&, bool) override {}
    std::vector<GrammarPolishKit::GrammarPolishAnalyticsEvent> events;
};

class RecordingLinks final : public SupportLinkOpening
{
public:
    void openHelpCenter() override { ++helpCenterOpenings; }
    bool openSupportMail(const QUrl& url) override
    {
        mails.push_back(url);
        return true;
    }
    bool revealBundles(const std::vector<QUrl>& bundles, NotShown notShown) override
    {
        revealed.push_back(bundles);
        notShownAnswers.push_back(std::move(notShown));
        return true;
    }

    int helpCenterOpenings = 0;
    std::vector<QUrl> mails;
    std::vector<std::vector<QUrl>> revealed;
    // Each reveal's way to say nothing showed the files.
    std::vector<NotShown> notShownAnswers;
};

} // namespace vorela::pages_testing
