#include "MainShell/main_content_view_model.h"

#include <QPointer>

#include "MainShell/header_breadcrumb.h"

#include "Analytics/analytics_service.h"

#include "AppUI/shared_model_types.h"

#include "Foundation/follow.h"

namespace vorela {

QString helpSourceText(HelpSource source)
{
    switch (source) {
    case HelpSource::sidebar:
        return QStringLiteral("sidebar");
    case HelpSource::menubar:
        return QStringLiteral("menubar");
    case HelpSource::onboarding:
        return QStringLiteral("onboarding");
    }
    return {};
}

QString helpOptionText(HelpOption option)
{
    switch (option) {
    case HelpOption::sendEmail:
        return QStringLiteral("send_email");
    case HelpOption::openFaq:
        return QStringLiteral("open_faq");
    case HelpOption::cancel:
        return QStringLiteral("cancel");
    }
    return {};
}

std::optional<HelpOption> helpOptionFromText(const QString& text)
{
    for (const HelpOption option : {HelpOption::sendEmail, HelpOption::openFaq, HelpOption::cancel}) {
        if (helpOptionText(option) == text)
            return option;
    }
    return std::nullopt;
}

QString analyticsDisplayName(const QString& snakeCaseKey)
{
    QStringList words = snakeCaseKey.split(QLatin1Char('_'));
    for (QString& word : words)
        word = word.left(1).toUpper() + word.mid(1);
    return words.join(QLatin1Char(' '));
}

MainContentViewModel::MainContentViewModel(AppNavigationModel& navigation, Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_navigation(navigation)
    , m_dependencies(std::move(dependencies))
    , m_clock(m_dependencies.clock ? *m_dependencies.clock : fdn::defaultClock())
    , m_isGrammarPolishAvailable(m_dependencies.isGrammarPolishAvailable)
    , m_lastItem(navigation.currentRoute().itemName())
{
    connect(&m_navigation, &AppNavigationModel::currentRouteChanged, this, &MainContentViewModel::routeMoved);
    if (m_dependencies.reportProblem)
        m_dependencies.reportProblem->pageShown(m_lastItem);
    connect(&m_navigation, &AppNavigationModel::trailParentChanged, this, &MainContentViewModel::routeChanged);
    if (m_dependencies.grammarPolishAvailability) {
        m_grammarPolishAvailabilityTask = fdn::spawn(
            fdn::mainExecutor(),
            [self = QPointer(this),
             updates = m_dependencies.grammarPolishAvailability](std::stop_token token) -> QCoro::Task<void> {
                fdn::AsyncStream<bool> values = updates();
                auto show = [](MainContentViewModel& model, bool available) {
                    model.setGrammarPolishAvailable(available);
                };
                co_await fdn::forEachWhileAlive(self, std::move(values), token, show);
            });
    }
    if (m_dependencies.keyringNotices) {
        m_keyringNoticeTask = fdn::spawn(fdn::mainExecutor(),
                                         [self = QPointer(this), notices = m_dependencies.keyringNotices](
                                             std::stop_token token) -> QCoro::Task<void> {
                                             fdn::AsyncStream<KeyringNotice> values = notices();
                                             auto show = [](MainContentViewModel& model, KeyringNotice notice) {
                                                 model.setKeyringNotice(notice);
                                             };
                                             co_await fdn::forEachWhileAlive(self, std::move(values), token, show);
                                         });
    }
}

MainContentViewModel::~MainContentViewModel()
{
    for (fdn::TaskHandle<void>& delayed : m_delayedReports)
        delayed.cancel();
    m_grammarPolishAvailabilityTask.cancel();
    m_keyringNoticeTask.cancel();
}

void MainContentViewModel::setKeyringNotice(KeyringNotice notice)
{
    if (std::exchange(m_keyringNotice, notice) != notice)
        Q_EMIT keyringNoticeChanged();
}

QString MainContentViewModel::keyringNoticeText() const
{
    switch (m_keyringNotice) {
    case KeyringNotice::none:
        break;
    case KeyringNotice::locked:
        return QStringLiteral("Your keyring is locked. You are still signed in; what needs your account waits until "
                              "you unlock it.");
    case KeyringNotice::unavailable:
        return QStringLiteral("No keyring answers. You are still signed in; what needs your account waits until "
                              "the keyring is back.");
    }
    return {};
}

void MainContentViewModel::unlockKeyring()
{
    if (m_dependencies.unlockKeyring)
        m_dependencies.unlockKeyring();
}

QObject* MainContentViewModel::reportProblemObject() const
{
    return m_dependencies.reportProblem ? m_dependencies.reportProblem->object() : nullptr;
}

QString MainContentViewModel::currentItem() const
{
    return m_navigation.currentRoute().itemName();
}

QString MainContentViewModel::currentTitle() const
{
    return routeTitle(m_navigation.currentRoute());
}

QString MainContentViewModel::trailParentTitle() const
{
    return HeaderBreadcrumb{m_navigation.trailParent(), m_navigation.currentRoute()}.parentTitle().value_or(QString());
}

QStringList MainContentViewModel::sidebarItems() const
{
    QStringList items;
    for (const AppUI::MainNavigationItem item : AppUI::sidebarItems()) {
        if (item == AppUI::MainNavigationItem::grammarPolish && !m_isGrammarPolishAvailable)
            continue;
        items.push_back(AppUI::rawValue(item));
    }
    return items;
}

void MainContentViewModel::setShowHelpDialog(bool shown)
{
    if (shown == m_showHelpDialog)
        return;
    m_showHelpDialog = shown;
    Q_EMIT showHelpDialogChanged();
}

void MainContentViewModel::setShowReportProblemDialog(bool shown)
{
    if (shown == m_showReportProblemDialog)
        return;
    m_showReportProblemDialog = shown;
    Q_EMIT showReportProblemDialogChanged();
}

void MainContentViewModel::setGrammarPolishAvailable(bool available)
{
    if (available != m_isGrammarPolishAvailable) {
        m_isGrammarPolishAvailable = available;
        Q_EMIT isGrammarPolishAvailableChanged();
    }
    if (!available) {
        const auto index = m_navigation.historyIndex();
        const auto& history = m_navigation.history();
        if (index >= 0 && static_cast<std::size_t>(index) < history.size()
            && history[static_cast<std::size_t>(index)] == AppRoute::grammarPolish)
            m_navigation.navigate(AppRoute::home);
    }
}

void MainContentViewModel::trackTabOpened(const AppRoute& route)
{
    const QString name = route.itemName();
    send(QStringLiteral("tab_opened"),
         {{QStringLiteral("tab_name"), name},
          {QStringLiteral("previous_tab_name"), m_lastTabName.value_or(QStringLiteral("undefined"))}});
    m_lastTabName = name;
}

void MainContentViewModel::showHelp(HelpSource source)
{
    setShowHelpDialog(true);
    send(QStringLiteral("help_opened"), {{QStringLiteral("source"), helpSourceText(source)}});
}

void MainContentViewModel::trackHelpOption(HelpOption option)
{
    send(QStringLiteral("help_option_clicked"), {{QStringLiteral("option"), helpOptionText(option)}});
}

void MainContentViewModel::presentReportProblem(std::optional<QUuid> sessionId)
{
    if (!m_showHelpDialog) {
        openReportProblemDialog(sessionId);
        return;
    }
    setShowHelpDialog(false);
    std::erase_if(m_delayedReports, [](const fdn::TaskHandle<void>& task) { return task.isFinished(); });
    m_delayedReports.push_back(
        m_clock.after(reportAfterHelpDelay, [this, sessionId] { openReportProblemDialog(sessionId); }));
}

void MainContentViewModel::openReportProblemDialog(std::optional<QUuid> sessionId)
{
    if (m_dependencies.reportProblem)
        m_dependencies.reportProblem->prepareReport(sessionId);
    setShowReportProblemDialog(true);
}

namespace {

std::optional<QUuid> sessionOf(const QVariant& object)
{
    if (object.metaType() == QMetaType::fromType<QUuid>())
        return object.value<QUuid>();
    return std::nullopt;
}

} // namespace

void MainContentViewModel::showReportProblemRequested(const QVariant& object)
{
    presentReportProblem(sessionOf(object));
}

void MainContentViewModel::homeReportDictationIssue(const QVariant& object)
{
    if (const std::optional<QUuid> session = sessionOf(object))
        presentReportProblem(session);
}

void MainContentViewModel::homeOpenDictationSettings()
{
    if (m_dependencies.requestDictationHistoryScroll)
        m_dependencies.requestDictationHistoryScroll();
    m_navigation.navigate(AppRoute::dictation(), AppRoute::home);
}

void MainContentViewModel::homeOpenListeningSettings()
{
    if (m_dependencies.requestListeningHistoryScroll)
        m_dependencies.requestListeningHistoryScroll();
    m_navigation.navigate(AppRoute::textToSpeech, AppRoute::home);
}

void MainContentViewModel::selectItem(const QString& item)
{
    if (const std::optional<AppRoute> route = AppRoute::fromItemName(item))
        m_navigation.navigate(*route);
}

void MainContentViewModel::openSettings()
{
    if (m_dependencies.openSettings)
        m_dependencies.openSettings();
    else
        m_navigation.navigate(AppRoute::settings);
}

void MainContentViewModel::contentShown()
{
    m_contentShown = true;
    m_lastItem = currentItem();
    trackTabOpened(m_navigation.currentRoute());
}

void MainContentViewModel::helpOptionClicked(const QString& option)
{
    if (const std::optional<HelpOption> chosen = helpOptionFromText(option))
        trackHelpOption(*chosen);
}

void MainContentViewModel::routeMoved()
{
    Q_EMIT routeChanged();
    const QString item = currentItem();
    if (m_dependencies.reportProblem)
        m_dependencies.reportProblem->pageShown(item);
    if (item == m_lastItem)
        return;
    m_lastItem = item;
    if (m_contentShown)
        trackTabOpened(m_navigation.currentRoute());
}

void MainContentViewModel::send(const QString& key, std::map<QString, QString> parameters)
{
    if (!m_dependencies.analytics)
        return;
    AnalyticsProperties properties;
    for (auto& [name, value] : parameters)
        properties.emplace(name, AnalyticsValue(std::move(value)));
    m_dependencies.analytics->logRawEvent(analyticsDisplayName(key), properties);
}

} // namespace vorela
