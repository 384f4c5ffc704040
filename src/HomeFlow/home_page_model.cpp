#include "HomeFlow/home_page_model.h"

#include "HomeFlow/home_flow_strings.h"
#include "HomeFlow/home_view_model.h"

#include "Platform/Keyboard/desktop_shortcut_settings.h"

#include "Foundation/executor.h"

#include <QHash>
#include <QLocale>

namespace HomeFlow {

namespace {

QString tableText(const QString& key, const QString& fallback)
{
    const QString found = homeString(key);
    return found == key && !fallback.isEmpty() ? fallback : found;
}

QStringList keysOf(const ShortcutsKit::ShortcutSetting& setting, const HomeViewModel& viewModel)
{
    return viewModel.sessionKeys().keyCaps(setting.keyCombo);
}

// Where no key sets the shortcut off here: the command to bind in the desktop's shortcut settings.
QString unsetText(const ShortcutsKit::ShortcutSetting& setting, const HomeViewModel& viewModel, const char* unsetKey,
                  const char* unset, const char* bindKey, const char* bind)
{
    if (!viewModel.sessionKeys().unbound(setting.keyCombo))
        return tableText(QString::fromLatin1(unsetKey), QString::fromUtf8(unset));
    return tableText(QString::fromLatin1(bindKey), QString::fromUtf8(bind))
        .replace(QStringLiteral("%@"), Platform::Keyboard::shortcutSettingsPlace(Platform::Keyboard::desktopOf()));
}

} // namespace

QString heroGreeting(HomeGreetingPeriod period, const std::optional<QString>& displayName)
{
    static const struct
    {
        const char* key;
        const char* text;
        const char* namedKey;
        const char* namedText;
    } texts[] = {
        {"home.greeting.morning", "Good morning", "home.greeting.morning.named", "Good morning, %@"},
        {"home.greeting.afternoon", "Good afternoon", "home.greeting.afternoon.named", "Good afternoon, %@"},
        {"home.greeting.evening", "Good evening", "home.greeting.evening.named", "Good evening, %@"},
    };
    const auto& entry = texts[static_cast<int>(period)];
    const std::optional<QString> name = HomeGreeting::firstName(displayName);
    if (!name)
        return tableText(QString::fromLatin1(entry.key), QString::fromLatin1(entry.text));
    QString named = tableText(QString::fromLatin1(entry.namedKey), QString::fromLatin1(entry.namedText));
    return named.replace(QStringLiteral("%@"), *name);
}

QString heroSubtitle(const HomeStats& stats)
{
    if (stats.dictatedWords <= 0 && stats.listenedWords <= 0)
        return tableText(QStringLiteral("home.hero.subtitle.empty"),
                         QStringLiteral("Dictate something and your stats will show up here"));
    if (stats.preciseMinutesSaved > 0 && stats.minutesSaved == 0)
        return tableText(QStringLiteral("home.hero.subtitle.underAMinute"),
                         QStringLiteral("Less than a minute saved with Vorela"));
    if (stats.minutesSaved >= 1) {
        QString text = tableText(QStringLiteral("home.hero.minutesSaved"),
                                 QStringLiteral("%@ minutes saved with Vorela"));
        return text.replace(QStringLiteral("%@"), QLocale().toString(static_cast<qlonglong>(stats.minutesSaved)));
    }
    return tableText(QStringLiteral("home.hero.subtitle.noTimeSaved"), QStringLiteral("No time saved yet"));
}

HomePageModel::HomePageModel(HomeViewModel& viewModel,
                             std::shared_ptr<HomeUpdateAvailabilityProviding> updateAvailability, QObject* parent)
    : QObject(parent)
    , m_viewModel(&viewModel)
    , m_updateAvailability(std::move(updateAvailability))
{
    connect(&viewModel, &HomeViewModel::allTimeStatsChanged, this, &HomePageModel::heroChanged);
    connect(&viewModel, &HomeViewModel::handsFreeShortcutChanged, this, &HomePageModel::shortcutsChanged);
    connect(&viewModel, &HomeViewModel::holdToDictateShortcutChanged, this, &HomePageModel::shortcutsChanged);
    connect(&viewModel, &HomeViewModel::listenShortcutChanged, this, &HomePageModel::shortcutsChanged);
    connect(&viewModel, &HomeViewModel::historySavingPreferencesChanged, this, &HomePageModel::pausedScopeChanged);
    connect(&viewModel, &HomeViewModel::activeDictationChanged, this, &HomePageModel::activeDictationChanged);
    connect(&viewModel, &HomeViewModel::selectedItemIdsChanged, this, &HomePageModel::selectionChanged);
    connect(&viewModel, &HomeViewModel::historyFilterChanged, this, &HomePageModel::selectionChanged);
    connect(&viewModel, &HomeViewModel::listItemsChanged, this, &HomePageModel::listChanged);
    if (const auto& bridge = viewModel.dictationBridge())
        connect(bridge.get(), &HomeDictationBridgeType::audioLevelChanged, this, &HomePageModel::audioLevelChanged);
    if (m_updateAvailability)
        connect(m_updateAvailability.get(), &HomeUpdateAvailabilityProviding::bannerStateChanged, this,
                &HomePageModel::bannerChanged);
}

void HomePageModel::setDisplayName(const std::optional<QString>& name)
{
    if (m_displayName == name)
        return;
    m_displayName = name;
    Q_EMIT heroChanged();
}

QString HomePageModel::greeting() const
{
    const QDateTime time = now ? now() : QDateTime::currentDateTime();
    return heroGreeting(HomeGreeting::period(time), m_displayName);
}

QString HomePageModel::heroSubtitle() const
{
    return m_viewModel ? HomeFlow::heroSubtitle(m_viewModel->allTimeStats()) : QString();
}

QVariantList HomePageModel::heroColumns() const
{
    if (!m_viewModel)
        return {};
    const HomeStats& stats = m_viewModel->allTimeStats();
    if (stats.dictatedWords <= 0 && stats.listenedWords <= 0)
        return {};
    const QLocale locale;
    return {
        QVariantMap{{QStringLiteral("value"), locale.toString(static_cast<qlonglong>(stats.dictatedWords))},
                    {QStringLiteral("label"),
                     tableText(QStringLiteral("home.hero.dictatedWords"), QStringLiteral("dictated words"))}},
        QVariantMap{{QStringLiteral("value"), locale.toString(static_cast<qlonglong>(stats.listenedWords))},
                    {QStringLiteral("label"),
                     tableText(QStringLiteral("home.hero.listenedWords"), QStringLiteral("listened words"))}},
    };
}

QStringList HomePageModel::holdToDictateKeys() const
{
    return m_viewModel ? keysOf(m_viewModel->holdToDictateShortcut(), *m_viewModel) : QStringList();
}

QStringList HomePageModel::handsFreeKeys() const
{
    return m_viewModel ? keysOf(m_viewModel->handsFreeShortcut(), *m_viewModel) : QStringList();
}

QStringList HomePageModel::listenKeys() const
{
    return m_viewModel ? keysOf(m_viewModel->listenShortcut(), *m_viewModel) : QStringList();
}

bool HomePageModel::dictateShortcutsSameKey() const
{
    return m_viewModel && sameKeyCombination(m_viewModel->handsFreeShortcut(), m_viewModel->holdToDictateShortcut());
}

QString HomePageModel::dictateUnsetText() const
{
    if (!m_viewModel)
        return {};
    return unsetText(m_viewModel->holdToDictateShortcut(), *m_viewModel, "home.featureCard.dictate.unset",
                     "Set a dictation shortcut to try dictating anywhere", "home.featureCard.dictate.bind",
                     "To dictate anywhere, bind “vorela --action dictate-toggle” to a key in %@");
}

QString HomePageModel::listenUnsetText() const
{
    if (!m_viewModel)
        return {};
    return unsetText(m_viewModel->listenShortcut(), *m_viewModel, "home.featureCard.listen.unset",
                     "Set a listening shortcut to try listening anywhere", "home.featureCard.listen.bind",
                     "To listen anywhere, bind “vorela --action read” to a key in %@");
}

QString HomePageModel::dictateTryOutUnsetText() const
{
    if (!m_viewModel)
        return {};
    return unsetText(m_viewModel->holdToDictateShortcut(), *m_viewModel, "home.tryOut.dictation.unset",
                     "Set a dictation shortcut first", "home.tryOut.dictation.bind",
                     "First bind “vorela --action dictate-toggle” to a key in %@");
}

QString HomePageModel::listenTryOutUnsetText() const
{
    if (!m_viewModel)
        return {};
    return unsetText(m_viewModel->listenShortcut(), *m_viewModel, "home.tryOutListen.unset",
                     "Set a listening shortcut first", "home.tryOutListen.bind",
                     "First bind “vorela --action read” to a key in %@");
}

QString HomePageModel::pausedScope() const
{
    if (!m_viewModel)
        return {};
    const std::optional<HomeHistoryPausedScope> scope = m_viewModel->historyPausedScope();
    return scope ? rawValue(*scope) : QString();
}

bool HomePageModel::hasActiveDictation() const
{
    return m_viewModel && m_viewModel->activeDictation().has_value();
}

QString HomePageModel::activePhase() const
{
    if (!hasActiveDictation())
        return {};
    const ActiveDictationPhase& phase = m_viewModel->activeDictation()->phase;
    if (phase.transcription())
        return QStringLiteral("succeeded");
    using Simple = ActiveDictationPhase::Simple;
    static const QHash<int, QString> names{{static_cast<int>(Simple::dictating), QStringLiteral("dictating")},
                                           {static_cast<int>(Simple::cancelled), QStringLiteral("cancelled")},
                                           {static_cast<int>(Simple::processing), QStringLiteral("processing")},
                                           {static_cast<int>(Simple::failed), QStringLiteral("failed")}};
    return names.value(static_cast<int>(std::get<Simple>(phase.value)));
}

QString HomePageModel::activeTranscription() const
{
    if (!hasActiveDictation())
        return {};
    const QString* text = m_viewModel->activeDictation()->phase.transcription();
    return text ? *text : QString();
}

QString HomePageModel::activeAppName() const
{
    return hasActiveDictation() ? m_viewModel->activeDictation()->appName.value_or(QString()) : QString();
}

QString HomePageModel::activePartialText() const
{
    return hasActiveDictation() ? m_viewModel->activeDictation()->partialText.value_or(QString()) : QString();
}

QString HomePageModel::activeFormattedTime() const
{
    return hasActiveDictation() ? m_viewModel->activeDictation()->formattedTime : QString();
}

double HomePageModel::audioLevel() const
{
    const auto* bridge = m_viewModel ? m_viewModel->dictationBridge().get() : nullptr;
    return bridge ? static_cast<double>(bridge->audioLevel()) : 0.0;
}

QString HomePageModel::bannerKind() const
{
    const std::optional<AppUI::AppUpdateAvailabilityState> state = m_updateAvailability
        ? m_updateAvailability->bannerState()
        : std::nullopt;
    if (!state)
        return {};
    static const char* const names[] = {"available", "downloading", "readyToRelaunch", "failed", "moveToApplications"};
    return QString::fromLatin1(names[state->value.index()]);
}

QString HomePageModel::bannerVersion() const
{
    const std::optional<AppUI::AppUpdateAvailabilityState> state = m_updateAvailability
        ? m_updateAvailability->bannerState()
        : std::nullopt;
    const auto* available = state ? std::get_if<AppUI::AppUpdateAvailabilityState::Available>(&state->value) : nullptr;
    return available ? available->version : QString();
}

double HomePageModel::bannerProgress() const
{
    const std::optional<AppUI::AppUpdateAvailabilityState> state = m_updateAvailability
        ? m_updateAvailability->bannerState()
        : std::nullopt;
    const auto* downloading = state ? std::get_if<AppUI::AppUpdateAvailabilityState::Downloading>(&state->value)
                                    : nullptr;
    return downloading && downloading->progress ? *downloading->progress : -1.0;
}

int HomePageModel::selectedCountInFilter() const
{
    return m_viewModel ? static_cast<int>(m_viewModel->selectedIdsInFilter().size()) : 0;
}

bool HomePageModel::isListEmpty() const
{
    return !m_viewModel || m_viewModel->listItems().isEmpty();
}

QString HomePageModel::text(const QString& key, const QString& fallback) const
{
    return tableText(key, fallback);
}

QString HomePageModel::format(const QString& key, const QString& fallback, const QString& argument) const
{
    return tableText(key, fallback).replace(QStringLiteral("%@"), argument).replace(QStringLiteral("%lld"), argument);
}

void HomePageModel::pageShown()
{
    if (!m_viewModel)
        return;
    m_viewModel->homeBecameVisible();
    m_loadTask.replace(fdn::mainExecutor(), [viewModel = m_viewModel](std::stop_token token) -> QCoro::Task<void> {
        if (viewModel)
            co_await viewModel->loadSessions(true, false, token);
    });
}

void HomePageModel::pageHidden()
{
    m_loadTask.cancel();
    if (!m_viewModel)
        return;
    m_viewModel->stopAudioPlayback();
    m_viewModel->tryOutViewModel().hide();
    m_viewModel->tryOutListenViewModel().setVisible(false);
    m_viewModel->clearSearch();
    m_viewModel->homeBecameHidden();
}

void HomePageModel::loadNextPage()
{
    if (m_viewModel)
        m_viewModel->requestNextPage();
}

void HomePageModel::undoActiveDictation()
{
    fdn::spawn(fdn::mainExecutor(), [viewModel = m_viewModel]() -> QCoro::Task<void> {
        if (viewModel)
            co_await viewModel->undoDictationCancellation();
    });
}

void HomePageModel::showDictationTryOut()
{
    if (m_viewModel)
        m_viewModel->tryOutViewModel().show();
}

void HomePageModel::showListeningTryOut()
{
    if (m_viewModel)
        m_viewModel->tryOutListenViewModel().setVisible(true);
}

void HomePageModel::featureCardShown(const QString& cardId, int placementIndex)
{
    const auto card = cardId == QLatin1String("listen_anywhere") ? HomeFeatureCardId::listen_anywhere
                                                                 : HomeFeatureCardId::dictate_anywhere;
    if (m_viewModel)
        m_viewModel->trackFeatureCardShown(card, placementIndex);
}

void HomePageModel::featureCardClicked(const QString& cardId, int placementIndex)
{
    const auto card = cardId == QLatin1String("listen_anywhere") ? HomeFeatureCardId::listen_anywhere
                                                                 : HomeFeatureCardId::dictate_anywhere;
    if (m_viewModel)
        m_viewModel->trackFeatureCardClicked(card, placementIndex);
}

void HomePageModel::enterSelectionModeForSelectAll()
{
    if (!m_viewModel)
        return;
    if (!m_viewModel->isSelectionMode())
        m_viewModel->enterSelectionMode(HomeSelectionEntryPoint::select_all_shortcut);
    // Never a deselection.
    if (!m_viewModel->isAllSelected())
        m_viewModel->toggleSelectAll();
}

void HomePageModel::bannerPrimaryAction()
{
    if (m_updateAvailability)
        m_updateAvailability->performPrimaryAction();
}

void HomePageModel::bannerDismiss()
{
    if (m_updateAvailability)
        m_updateAvailability->dismissBanner();
}

QStringList HomePageModel::notices() const
{
    return m_notices ? m_notices->notices() : QStringList();
}

void HomePageModel::setNotices(std::shared_ptr<HomeNoticesProviding> notices)
{
    if (m_notices)
        disconnect(m_notices.get(), nullptr, this, nullptr);
    m_notices = std::move(notices);
    if (m_notices)
        connect(m_notices.get(), &HomeNoticesProviding::noticesChanged, this, &HomePageModel::noticesChanged);
    Q_EMIT noticesChanged();
}

} // namespace HomeFlow
