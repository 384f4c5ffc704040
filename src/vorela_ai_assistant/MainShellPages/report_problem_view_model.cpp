#include "MainShellPages/report_problem_view_model.h"

#include "MainShellPages/support_links.h"

#include <QPointer>

namespace vorela {
namespace {

QString trimmed(const QString& text)
{
    // QString::trimmed takes every Unicode white space and line break, as the service does.
    return text.trimmed();
}

QString localizedDescription(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

ReportProblemViewModel::ReportProblemViewModel(std::shared_ptr<ReportProblemServicing> reportProblemService,
                                               Duration successAutoDismissDelay,
                                               std::shared_ptr<SupportLinkOpening> links, fdn::Clock& clock,
                                               QObject* parent)
    : QObject(parent)
    , m_service(std::move(reportProblemService))
    , m_successAutoDismissDelay(successAutoDismissDelay)
    , m_links(std::move(links))
    , m_clock(clock)
{
}

ReportProblemViewModel::~ReportProblemViewModel()
{
    m_autoDismissTask.cancel();
}

void ReportProblemViewModel::setUserMessage(const QString& message)
{
    if (message == m_userMessage)
        return;
    const bool before = canSubmit();
    m_userMessage = message;
    Q_EMIT userMessageChanged();
    setCanSubmitFrom(before);
}

bool ReportProblemViewModel::canSubmit() const
{
    return !m_isSubmitting && !trimmed(m_userMessage).isEmpty();
}

void ReportProblemViewModel::setCanSubmitFrom(bool before)
{
    if (before != canSubmit())
        Q_EMIT canSubmitChanged();
}

void ReportProblemViewModel::setSelectedSessionId(std::optional<QUuid> session)
{
    if (session == m_selectedSessionId)
        return;
    m_selectedSessionId = session;
    Q_EMIT selectedSessionIdChanged();
}

QString ReportProblemViewModel::dialogHeaderText() const
{
    return mainShellPagesText(hasSessionContext() ? QStringLiteral("reportProblem.dialog.header.session")
                                                  : QStringLiteral("reportProblem.dialog.header.generic"));
}

QString ReportProblemViewModel::dialogExpectationsDetailText() const
{
    return mainShellPagesText(hasSessionContext() ? QStringLiteral("reportProblem.dialog.expectations.detail.session")
                                                  : QStringLiteral("reportProblem.dialog.expectations.detail.generic"));
}

std::optional<ReportProblemToastPresentation> ReportProblemViewModel::toastPresentation() const
{
    return reportProblemToastPresentation(m_toastJobs);
}

std::vector<ReportProblemSubmission> ReportProblemViewModel::successfulSubmissions() const
{
    std::vector<ReportProblemSubmission> submissions;
    for (const ReportProblemToastJob& job : m_toastJobs)
        if (const auto* submission = std::get_if<ReportProblemSubmission>(&job.state))
            submissions.push_back(*submission);
    return submissions;
}

std::vector<ReportProblemFailure> ReportProblemViewModel::failures() const
{
    std::vector<ReportProblemFailure> failed;
    for (const ReportProblemToastJob& job : m_toastJobs)
        if (const ReportProblemFailure* failure = job.failure())
            failed.push_back(*failure);
    return failed;
}

std::vector<QUrl> ReportProblemViewModel::revealableBundleURLs() const
{
    return reportProblemRevealableBundles(m_toastJobs);
}

std::optional<QUrl> ReportProblemViewModel::supportEmailURL() const
{
    for (const ReportProblemToastJob& job : m_toastJobs)
        if (const ReportProblemFailure* failure = job.failure(); failure && failure->supportEmailURL())
            return failure->supportEmailURL();
    return std::nullopt;
}

QString ReportProblemViewModel::toastVisualState() const
{
    const auto p = toastPresentation();
    if (!p)
        return {};
    switch (p->visualState) {
    case ReportProblemToastVisualState::uploading:
        return QStringLiteral("uploading");
    case ReportProblemToastVisualState::success:
        return QStringLiteral("success");
    case ReportProblemToastVisualState::failure:
        return QStringLiteral("failure");
    }
    return {};
}

QString ReportProblemViewModel::toastTitle() const
{
    const auto p = toastPresentation();
    return p ? p->title : QString();
}

QString ReportProblemViewModel::toastDetail() const
{
    const auto p = toastPresentation();
    return p ? p->detail : QString();
}

QString ReportProblemViewModel::toastMinimizedDetail() const
{
    const auto p = toastPresentation();
    return p ? p->minimizedDetail : QString();
}

QString ReportProblemViewModel::toastMetadata() const
{
    const auto p = toastPresentation();
    return p ? p->metadata.value_or(QString()) : QString();
}

QString ReportProblemViewModel::toastRevealActionLabel() const
{
    const auto p = toastPresentation();
    return p ? p->revealActionLabel.value_or(QString()) : QString();
}

QString ReportProblemViewModel::toastEmailActionLabel() const
{
    const auto p = toastPresentation();
    return p ? p->emailActionLabel.value_or(QString()) : QString();
}

void ReportProblemViewModel::setSubmitting(bool submitting)
{
    if (submitting == m_isSubmitting)
        return;
    const bool before = canSubmit();
    m_isSubmitting = submitting;
    Q_EMIT isSubmittingChanged();
    setCanSubmitFrom(before);
}

void ReportProblemViewModel::setToastMinimized(bool minimized)
{
    if (minimized == m_isToastMinimized)
        return;
    m_isToastMinimized = minimized;
    Q_EMIT isToastMinimizedChanged();
}

void ReportProblemViewModel::submit(const std::function<void()>& onStarted)
{
    if (m_isSubmitting)
        return;
    const QString message = trimmed(m_userMessage);
    const std::optional<QUuid> session = m_selectedSessionId;
    setSubmitting(true);
    const QUuid job = appendJob(ReportProblemUploading{});
    resetDraft();
    if (onStarted)
        onStarted();
    setSubmitting(false);

    // Nothing cancels a report once it left; an outcome that finds the model gone is dropped.
    fdn::spawn(
        fdn::mainExecutor(),
        [self = QPointer(this), service = m_service, message, session, job](std::stop_token) -> QCoro::Task<void> {
            ReportProblemToastState outcome = ReportProblemUploading{};
            try {
                if (session)
                    outcome = co_await service->submitSessionReport(message, *session);
                else
                    outcome = co_await service->submitGeneralReport(message);
            } catch (const ReportProblemFailure& failure) {
                outcome = failure;
            } catch (const std::exception& error) {
                outcome = ReportProblemFailure(localizedDescription(error));
            } catch (...) {
                outcome = ReportProblemFailure(mainShellPagesText(QStringLiteral("reportProblem.error.unknown")));
            }
            if (self)
                self->updateJob(job, std::move(outcome));
        });
}

void ReportProblemViewModel::resetDraft()
{
    resetDraft(std::nullopt);
}

void ReportProblemViewModel::resetDraft(std::optional<QUuid> session)
{
    setUserMessage(QString());
    setSelectedSessionId(session);
}

QUuid ReportProblemViewModel::appendJob(ReportProblemToastState state)
{
    if (m_toastJobs.empty())
        setToastMinimized(true);
    const QUuid id = QUuid::createUuid();
    m_notShownPaths.clear();
    m_toastPage = m_page;
    m_toastJobs.push_back({id, std::move(state), m_clock.wallNow()});
    Q_EMIT toastChanged();
    rescheduleAutoDismiss();
    return id;
}

void ReportProblemViewModel::updateJob(const QUuid& id, ReportProblemToastState state)
{
    const auto found = std::find_if(m_toastJobs.begin(), m_toastJobs.end(),
                                    [&](const ReportProblemToastJob& job) { return job.id == id; });
    if (found == m_toastJobs.end())
        return;
    const bool failed = std::holds_alternative<ReportProblemFailure>(state);
    found->state = std::move(state);
    if (failed)
        setToastMinimized(false);
    Q_EMIT toastChanged();
    rescheduleAutoDismiss();
}

void ReportProblemViewModel::rescheduleAutoDismiss()
{
    m_autoDismissTask.cancel();
    const auto allSucceeded = [this] {
        return !m_toastJobs.empty()
            && std::all_of(m_toastJobs.begin(), m_toastJobs.end(),
                           [](const ReportProblemToastJob& job) { return job.isSuccess(); });
    };
    if (!allSucceeded())
        return;
    m_autoDismissTask.replace(fdn::mainExecutor(),
                              [self = QPointer(this), allSucceeded, &clock = m_clock,
                               delay = m_successAutoDismissDelay](std::stop_token token) -> QCoro::Task<void> {
                                  try {
                                      co_await clock.sleepContinuous(delay, token);
                                  } catch (const fdn::CancellationError&) {
                                      co_return;
                                  }
                                  if (token.stop_requested() || !self)
                                      co_return;
                                  if (allSucceeded())
                                      self->dismissToast();
                              });
}

void ReportProblemViewModel::toggleToastMinimized()
{
    if (m_toastJobs.empty())
        return;
    setToastMinimized(!m_isToastMinimized);
}

void ReportProblemViewModel::setPage(const QString& page)
{
    if (page == m_page)
        return;
    const bool shown = isToastShownHere();
    m_page = page;
    if (shown != isToastShownHere())
        Q_EMIT toastChanged();
}

void ReportProblemViewModel::dismissToast()
{
    if (m_toastJobs.empty())
        return;
    m_autoDismissTask.cancel();
    m_toastJobs.clear();
    m_notShownPaths.clear();
    setToastMinimized(false);
    Q_EMIT toastChanged();
}

void ReportProblemViewModel::openSupportEmail()
{
    const std::optional<QUrl> url = supportEmailURL();
    if (url && m_links)
        m_links->openSupportMail(*url);
}

void ReportProblemViewModel::revealBundles()
{
    const std::vector<QUrl> bundles = revealableBundleURLs();
    if (bundles.empty() || !m_links)
        return;
    m_links->revealBundles(bundles, [self = QPointer(this)](const QStringList& paths) {
        if (!self || self->m_toastJobs.empty())
            return;
        self->m_notShownPaths = paths;
        Q_EMIT self->toastChanged();
    });
}

QString ReportProblemViewModel::toastNotShownText() const
{
    if (m_notShownPaths.isEmpty())
        return {};
    return mainShellPagesFormat(QStringLiteral("reportProblem.toast.reveal.notShown"),
                                {m_notShownPaths.join(QLatin1Char('\n'))});
}

} // namespace vorela
