#pragma once
// The report-a-problem flow of the main window: the draft the dialog edits, the session it is
// about, and the reports sent since the toast was last cleared. Sending closes the dialog at once
// and goes on in the background; one toast follows every report in the list.

#include "MainShellPages/report_problem_toast.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorela {

class SupportLinkOpening;

// Main thread.
class ReportProblemViewModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString userMessage READ userMessage WRITE setUserMessage NOTIFY userMessageChanged)
    Q_PROPERTY(bool isSubmitting READ isSubmitting NOTIFY isSubmittingChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY canSubmitChanged)
    Q_PROPERTY(bool hasSessionContext READ hasSessionContext NOTIFY selectedSessionIdChanged)
    Q_PROPERTY(QString dialogHeaderText READ dialogHeaderText NOTIFY selectedSessionIdChanged)
    Q_PROPERTY(QString dialogExpectationsDetailText READ dialogExpectationsDetailText NOTIFY selectedSessionIdChanged)
    Q_PROPERTY(bool isToastMinimized READ isToastMinimized NOTIFY isToastMinimizedChanged)
    Q_PROPERTY(bool hasToast READ hasToast NOTIFY toastChanged)
    // The toast belongs to the page its latest report was sent from: it shows there alone, and
    // is back when the user returns there (its reports are kept until dismissed).
    Q_PROPERTY(bool isToastShownHere READ isToastShownHere NOTIFY toastChanged)
    // "uploading", "success" or "failure"; empty without a toast.
    Q_PROPERTY(QString toastVisualState READ toastVisualState NOTIFY toastChanged)
    Q_PROPERTY(QString toastTitle READ toastTitle NOTIFY toastChanged)
    Q_PROPERTY(QString toastDetail READ toastDetail NOTIFY toastChanged)
    Q_PROPERTY(QString toastMinimizedDetail READ toastMinimizedDetail NOTIFY toastChanged)
    // Empty when absent.
    Q_PROPERTY(QString toastMetadata READ toastMetadata NOTIFY toastChanged)
    Q_PROPERTY(QString toastRevealActionLabel READ toastRevealActionLabel NOTIFY toastChanged)
    Q_PROPERTY(QString toastEmailActionLabel READ toastEmailActionLabel NOTIFY toastChanged)
    // After a "Show file" that nothing on the desktop could carry out: where the files are. Empty
    // otherwise.
    Q_PROPERTY(QString toastNotShownText READ toastNotShownText NOTIFY toastChanged)

public:
    using Duration = std::chrono::milliseconds;

    ReportProblemViewModel(std::shared_ptr<ReportProblemServicing> reportProblemService,
                           Duration successAutoDismissDelay, std::shared_ptr<SupportLinkOpening> links = {},
                           fdn::Clock& clock = fdn::defaultClock(), QObject* parent = nullptr);
    ~ReportProblemViewModel() override;

    const QString& userMessage() const { return m_userMessage; }
    void setUserMessage(const QString& message);
    bool isSubmitting() const { return m_isSubmitting; }
    bool canSubmit() const;
    const std::optional<QUuid>& selectedSessionId() const { return m_selectedSessionId; }
    void setSelectedSessionId(std::optional<QUuid> session);
    bool hasSessionContext() const { return m_selectedSessionId.has_value(); }
    QString dialogHeaderText() const;
    QString dialogExpectationsDetailText() const;

    bool isToastMinimized() const { return m_isToastMinimized; }
    const std::vector<ReportProblemToastJob>& toastJobs() const { return m_toastJobs; }
    std::optional<ReportProblemToastPresentation> toastPresentation() const;
    std::vector<ReportProblemSubmission> successfulSubmissions() const;
    std::vector<ReportProblemFailure> failures() const;
    std::vector<QUrl> revealableBundleURLs() const;
    std::optional<QUrl> supportEmailURL() const;

    bool hasToast() const { return !m_toastJobs.empty(); }
    bool isToastShownHere() const { return hasToast() && m_toastPage == m_page; }
    // The page the window shows now (its name).
    void setPage(const QString& page);
    QString toastVisualState() const;
    QString toastTitle() const;
    QString toastDetail() const;
    QString toastMinimizedDetail() const;
    QString toastMetadata() const;
    QString toastRevealActionLabel() const;
    QString toastEmailActionLabel() const;
    QString toastNotShownText() const;

    // Ignored while a submission is being started; `onStarted` runs before the report leaves.
    void submit(const std::function<void()>& onStarted = {});
    // The dialog's Send: submit(), after which the dialog closes itself.
    Q_INVOKABLE void send() { submit(); }
    // Each time the dialog opens or closes: an empty draft about `session` (or none).
    Q_INVOKABLE void resetDraft();
    void resetDraft(std::optional<QUuid> session);
    Q_INVOKABLE void toggleToastMinimized();
    Q_INVOKABLE void dismissToast();
    Q_INVOKABLE void openSupportEmail();
    // Shows the failed reports' saved bundles in the file manager, else their folder; when neither
    // opens, the toast says where they are. Nothing when there are none.
    Q_INVOKABLE void revealBundles();

Q_SIGNALS:
    void userMessageChanged();
    void isSubmittingChanged();
    void canSubmitChanged();
    void selectedSessionIdChanged();
    void isToastMinimizedChanged();
    void toastChanged();

private:
    QUuid appendJob(ReportProblemToastState state);
    void updateJob(const QUuid& id, ReportProblemToastState state);
    void rescheduleAutoDismiss();
    void setSubmitting(bool submitting);
    void setToastMinimized(bool minimized);
    void setCanSubmitFrom(bool before);

    std::shared_ptr<ReportProblemServicing> m_service;
    Duration m_successAutoDismissDelay;
    std::shared_ptr<SupportLinkOpening> m_links;
    fdn::Clock& m_clock;
    QString m_userMessage;
    bool m_isSubmitting = false;
    bool m_isToastMinimized = false;
    std::vector<ReportProblemToastJob> m_toastJobs;
    // The files of the last "Show file" nothing showed; cleared when the toast's reports change.
    QStringList m_notShownPaths;
    std::optional<QUuid> m_selectedSessionId;
    fdn::TaskSlot m_autoDismissTask;
    QString m_page;
    QString m_toastPage;
};

} // namespace vorela
