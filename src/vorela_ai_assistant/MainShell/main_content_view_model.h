#pragma once
// The state behind the main window's content: the navigation model, the help and report dialog
// flags, whether the grammar polish page is offered, the sidebar's items, and the tab and help
// analytics. Also what the content asks of the rest of the application (open a report, open a
// settings section from Home). `MainContentViewModel` in QML. Main thread.

#include "MainShell/main_content_slots.h"

#include "MainShellContracts/main_shell_coordinator.h"

#include "Foundation/clock.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <QObject>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vorela {

class AnalyticsService;

enum class HelpSource { sidebar, menubar, onboarding };
// What the window says of the signed-in user's keyring: nothing while it can be read.
enum class KeyringNotice { none, locked, unavailable };
enum class HelpOption { sendEmail, openFaq, cancel };

QString helpSourceText(HelpSource source);
// "send_email", "open_faq", "cancel".
QString helpOptionText(HelpOption option);
std::optional<HelpOption> helpOptionFromText(const QString& text);
// "settings_tab_opened" → "Settings Tab Opened".
QString analyticsDisplayName(const QString& snakeCaseKey);

class MainContentViewModel : public QObject
{
    Q_OBJECT
    // The current route's item name ("home", "dictation", "dictionary", ...).
    Q_PROPERTY(QString currentItem READ currentItem NOTIFY routeChanged)
    Q_PROPERTY(QString currentTitle READ currentTitle NOTIFY routeChanged)
    // Empty without a trail parent.
    Q_PROPERTY(QString trailParentTitle READ trailParentTitle NOTIFY routeChanged)
    Q_PROPERTY(QStringList sidebarItems READ sidebarItems NOTIFY isGrammarPolishAvailableChanged)
    Q_PROPERTY(bool showHelpDialog READ showHelpDialog WRITE setShowHelpDialog NOTIFY showHelpDialogChanged)
    Q_PROPERTY(bool showReportProblemDialog READ showReportProblemDialog WRITE setShowReportProblemDialog NOTIFY
                   showReportProblemDialogChanged)
    Q_PROPERTY(bool isGrammarPolishAvailable READ isGrammarPolishAvailable NOTIFY isGrammarPolishAvailableChanged)
    Q_PROPERTY(QObject* reportProblemViewModel READ reportProblemObject CONSTANT)
    // Above every page while the keyring cannot be read: the user is signed in all the same.
    // Empty otherwise.
    Q_PROPERTY(QString keyringNotice READ keyringNoticeText NOTIFY keyringNoticeChanged)
    Q_PROPERTY(bool canUnlockKeyring READ canUnlockKeyring NOTIFY keyringNoticeChanged)

public:
    static constexpr std::chrono::milliseconds reportAfterHelpDelay{200};

    struct Dependencies
    {
        std::shared_ptr<AnalyticsService> analytics;
        // The report model; none: report requests only raise the dialog flag.
        std::shared_ptr<ReportProblemStarting> reportProblem;
        // The grammar polish remote gate's value at creation (false while there is no gate).
        bool isGrammarPolishAvailable = false;
        // The gate's availability: its value at once, then after each refresh of the remote
        // flags. None: the value at creation stays.
        std::function<fdn::AsyncStream<bool>()> grammarPolishAvailability;
        // The keyring's notices, the current one first; none: no notice.
        std::function<fdn::AsyncStream<KeyringNotice>()> keyringNotices;
        // Has the desktop ask for the keyring's password.
        std::function<void()> unlockKeyring;
        // The settings entry (the coordinator's openSettings).
        std::function<void()> openSettings;
        // Home's requests to open a settings section: the pages' pending scroll requests.
        std::function<void()> requestDictationHistoryScroll;
        std::function<void()> requestListeningHistoryScroll;
        fdn::Clock* clock = nullptr;
    };

    MainContentViewModel(AppNavigationModel& navigation, Dependencies dependencies, QObject* parent = nullptr);
    ~MainContentViewModel() override;

    AppNavigationModel& navigation() const { return m_navigation; }
    ReportProblemStarting* reportProblem() const { return m_dependencies.reportProblem.get(); }
    QObject* reportProblemObject() const;

    QString currentItem() const;
    QString currentTitle() const;
    QString trailParentTitle() const;
    QStringList sidebarItems() const;
    bool showHelpDialog() const { return m_showHelpDialog; }
    void setShowHelpDialog(bool shown);
    bool showReportProblemDialog() const { return m_showReportProblemDialog; }
    void setShowReportProblemDialog(bool shown);
    bool isGrammarPolishAvailable() const { return m_isGrammarPolishAvailable; }
    // A value of the remote gate: off while the grammar polish page is current goes to Home.
    void setGrammarPolishAvailable(bool available);
    KeyringNotice keyringNotice() const { return m_keyringNotice; }
    void setKeyringNotice(KeyringNotice notice);
    QString keyringNoticeText() const;
    bool canUnlockKeyring() const { return m_keyringNotice == KeyringNotice::locked; }

    // Sends "tab_opened" for the route, with the previous tab's name ("undefined" at first).
    void trackTabOpened(const AppRoute& route);
    void showHelp(HelpSource source);
    void trackHelpOption(HelpOption option);
    // Closes the help dialog first (the report dialog follows 0.2 s later) when it is shown.
    void presentReportProblem(std::optional<QUuid> sessionId);

    // The application's in-process requests (notifications on the other desktop): a report
    // (object a session id or none), Home's report of a dictation (ignored without a session),
    // Home's opening of the dictation or listening settings.
    void showReportProblemRequested(const QVariant& object);
    void homeReportDictationIssue(const QVariant& object);
    void homeOpenDictationSettings();
    void homeOpenListeningSettings();

    // QML: the sidebar's selection, its help and settings controls, the parent crumb, and the
    // content coming on screen (the first tab event).
    Q_INVOKABLE void selectItem(const QString& item);
    Q_INVOKABLE void showHelpFromSidebar() { showHelp(HelpSource::sidebar); }
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void navigateToTrailParent() { m_navigation.navigateToTrailParent(); }
    Q_INVOKABLE void contentShown();
    Q_INVOKABLE void helpOptionClicked(const QString& option);
    Q_INVOKABLE void reportProblemFromHelp() { presentReportProblem(std::nullopt); }
    Q_INVOKABLE void unlockKeyring();

Q_SIGNALS:
    void routeChanged();
    void showHelpDialogChanged();
    void showReportProblemDialogChanged();
    void isGrammarPolishAvailableChanged();
    void keyringNoticeChanged();

private:
    void routeMoved();
    void openReportProblemDialog(std::optional<QUuid> sessionId);
    void send(const QString& key, std::map<QString, QString> parameters);

    AppNavigationModel& m_navigation;
    Dependencies m_dependencies;
    fdn::Clock& m_clock;
    bool m_showHelpDialog = false;
    bool m_showReportProblemDialog = false;
    bool m_isGrammarPolishAvailable = false;
    KeyringNotice m_keyringNotice = KeyringNotice::none;
    std::optional<QString> m_lastTabName;
    QString m_lastItem;
    bool m_contentShown = false;
    std::vector<fdn::TaskHandle<void>> m_delayedReports;
    fdn::TaskHandle<void> m_grammarPolishAvailabilityTask;
    fdn::TaskHandle<void> m_keyringNoticeTask;
};

} // namespace vorela
