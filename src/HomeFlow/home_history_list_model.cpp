#include "HomeFlow/home_history_list_model.h"

#include "HomeFlow/home_view_model.h"

#include "Foundation/executor.h"
#include "Foundation/task.h"

#include <QSet>

namespace HomeFlow {

namespace {

QString kindName(HomeRowKey::Kind kind)
{
    switch (kind) {
    case HomeRowKey::Kind::header:
        return QStringLiteral("header");
    case HomeRowKey::Kind::dictation:
        return QStringLiteral("dictation");
    case HomeRowKey::Kind::tts:
        return QStringLiteral("tts");
    }
    return {};
}

QString keyText(const HomeRowKey& key)
{
    if (key.kind == HomeRowKey::Kind::header)
        return QStringLiteral("header:") + QString::number(key.ordinal);
    return kindName(key.kind) + QLatin1Char(':') + uuidText(key.sessionId);
}

QString playbackName(TTSSessionPlaybackState state)
{
    switch (state) {
    case TTSSessionPlaybackState::playing:
        return QStringLiteral("playing");
    case TTSSessionPlaybackState::paused:
        return QStringLiteral("paused");
    case TTSSessionPlaybackState::idle:
        return QStringLiteral("idle");
    }
    return {};
}

std::optional<SessionRowAction> actionNamed(const QString& name)
{
    static const QHash<QString, SessionRowAction> actions{
        {QStringLiteral("play"), SessionRowAction::play},
        {QStringLiteral("copy"), SessionRowAction::copy},
        {QStringLiteral("reportIssue"), SessionRowAction::reportIssue},
        {QStringLiteral("retryTranscript"), SessionRowAction::retryTranscript},
        {QStringLiteral("deleteTranscript"), SessionRowAction::deleteTranscript},
        {QStringLiteral("downloadAudio"), SessionRowAction::downloadAudio},
        {QStringLiteral("downloadLog"), SessionRowAction::downloadLog},
        {QStringLiteral("downloadReport"), SessionRowAction::downloadReport},
        {QStringLiteral("openSettings"), SessionRowAction::openSettings},
    };
    const auto found = actions.constFind(name);
    if (found == actions.constEnd())
        return std::nullopt;
    return *found;
}

bool isDictation(HomeRowKey::Kind kind)
{
    return kind == HomeRowKey::Kind::dictation;
}
bool isTTS(HomeRowKey::Kind kind)
{
    return kind == HomeRowKey::Kind::tts;
}
bool isSession(HomeRowKey::Kind kind)
{
    return kind != HomeRowKey::Kind::header;
}

} // namespace

HomeHistoryListModel::HomeHistoryListModel(HomeViewModel& viewModel, QObject* parent)
    : QAbstractListModel(parent)
    , m_viewModel(&viewModel)
{
    connect(&viewModel, &HomeViewModel::rowKeysChanged, this, &HomeHistoryListModel::sync);
    connect(&viewModel, &HomeViewModel::rowDisplaysChanged, this, &HomeHistoryListModel::sync);
    const auto selection = [this] { refreshRoles({isSelectedRole}, isSession); };
    connect(&viewModel, &HomeViewModel::selectedItemIdsChanged, this, selection);
    connect(&viewModel, &HomeViewModel::ttsPlaybackStateChanged, this,
            [this] { refreshRoles({playbackStateRole}, isTTS); });
    const SessionRowState& rowState = viewModel.sessionRowState();
    connect(&rowState, &SessionRowState::playingSessionIdChanged, this,
            [this] { refreshRoles({isPlayingRole}, isDictation); });
    connect(&rowState, &SessionRowState::retryingSessionIdsChanged, this,
            [this] { refreshRoles({isRetryingRole}, isDictation); });
    connect(&rowState, &SessionRowState::retryFailedSessionIdsChanged, this,
            [this] { refreshRoles({showRetryFailedBadgeRole}, isDictation); });
    connect(&rowState, &SessionRowState::retryNoSpeechSessionIdsChanged, this,
            [this] { refreshRoles({showNoSpeechBadgeRole}, isDictation); });
    sync();
}

int HomeHistoryListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_keys.size());
}

QHash<int, QByteArray> HomeHistoryListModel::roleNames() const
{
    return {
        {kindRole, "kind"},
        {keyRole, "rowKey"},
        {itemIdRole, "itemId"},
        {dayKeyRole, "dayKey"},
        {labelRole, "label"},
        {isRelativeDayRole, "isRelativeDay"},
        {isLastInDayRole, "isLastInDay"},
        {formattedTimeRole, "formattedTime"},
        {textRole, "sessionText"},
        {hasTextRole, "hasText"},
        {hasAudioRole, "hasAudio"},
        {canRetryTranscriptRole, "canRetryTranscript"},
        {transcriptionStateRole, "transcriptionState"},
        {appNameRole, "appName"},
        {appBundleIdRole, "appBundleId"},
        {isPlayingRole, "isPlaying"},
        {isRetryingRole, "isRetrying"},
        {showRetryFailedBadgeRole, "showRetryFailedBadge"},
        {showNoSpeechBadgeRole, "showNoSpeechBadge"},
        {isSelectedRole, "isSelected"},
        {playbackStateRole, "playbackState"},
    };
}

QVariant HomeHistoryListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_keys.size() || !m_viewModel)
        return {};
    const HomeRowKey& key = m_keys.at(index.row());
    const auto found = m_displays.constFind(key);
    if (found == m_displays.constEnd())
        return {};
    const HomeRowDisplay& row = *found;
    const auto* header = std::get_if<HomeRowHeaderContent>(&row.content);
    const auto* dictation = std::get_if<HomeDictationSession>(&row.content);
    const auto* tts = std::get_if<HomeTTSSession>(&row.content);
    const SessionRowState& rowState = m_viewModel->sessionRowState();
    switch (role) {
    case kindRole:
        return kindName(key.kind);
    case keyRole:
        return keyText(key);
    case itemIdRole:
        return row.itemId;
    case dayKeyRole:
        return row.dayKey;
    case labelRole:
        return header ? header->label : QString();
    case isRelativeDayRole:
        return header && header->isRelativeDay;
    case isLastInDayRole:
        return row.isLastInDay;
    case formattedTimeRole:
        return row.formattedTime;
    case textRole:
        if (dictation)
            return dictation->transcriptionText().value_or(QString());
        return tts ? tts->text() : QString();
    case hasTextRole:
        return row.hasTranscriptText || (tts && !tts->text().isEmpty());
    case hasAudioRole:
        return row.hasAudio;
    case canRetryTranscriptRole:
        return row.canRetryTranscript;
    case transcriptionStateRole:
        return dictation ? rawValue(dictation->transcriptionState()) : QString();
    case appNameRole:
        return row.displayAppName ? QVariant(*row.displayAppName) : QVariant();
    case appBundleIdRole:
        return row.displayAppBundleId ? QVariant(*row.displayAppBundleId) : QVariant();
    case isPlayingRole:
        return dictation && rowState.isPlaying(dictation->id());
    case isRetryingRole:
        return dictation && rowState.isRetrying(dictation->id());
    case showRetryFailedBadgeRole:
        return dictation && rowState.showRetryFailedBadge(dictation->id());
    case showNoSpeechBadgeRole:
        return dictation && rowState.showNoSpeechBadge(dictation->id());
    case isSelectedRole:
        return !row.itemId.isEmpty() && m_viewModel->selectedItemIds().contains(row.itemId);
    case playbackStateRole:
        return tts ? playbackName(m_viewModel->ttsPlaybackState(*tts)) : QString();
    default:
        return {};
    }
}

void HomeHistoryListModel::sync()
{
    if (!m_viewModel)
        return;
    const QList<HomeRowKey>& target = m_viewModel->rowKeys();
    // The new rows' data is there before a view reads it.
    const QHash<HomeRowKey, HomeRowDisplay> previous = std::exchange(m_displays, m_viewModel->rowDisplays());
    QSet<HomeRowKey> wanted(target.cbegin(), target.cend());

    // Removals first, from the end, one run of neighbouring rows at a time.
    for (qsizetype end = m_keys.size(); end > 0;) {
        if (wanted.contains(m_keys.at(end - 1))) {
            --end;
            continue;
        }
        qsizetype begin = end - 1;
        while (begin > 0 && !wanted.contains(m_keys.at(begin - 1)))
            --begin;
        beginRemoveRows({}, static_cast<int>(begin), static_cast<int>(end - 1));
        m_keys.remove(begin, end - begin);
        endRemoveRows();
        end = begin;
    }

    QSet<HomeRowKey> present(m_keys.cbegin(), m_keys.cend());
    for (qsizetype i = 0; i < target.size(); ++i) {
        if (i < m_keys.size() && m_keys.at(i) == target.at(i))
            continue;
        if (present.contains(target.at(i))) {
            const qsizetype from = m_keys.indexOf(target.at(i), i);
            beginMoveRows({}, static_cast<int>(from), static_cast<int>(from), {}, static_cast<int>(i));
            m_keys.move(from, i);
            endMoveRows();
            continue;
        }
        // New rows: one insertion for the whole run.
        qsizetype end = i + 1;
        while (end < target.size() && !present.contains(target.at(end)))
            ++end;
        beginInsertRows({}, static_cast<int>(i), static_cast<int>(end - 1));
        for (qsizetype j = i; j < end; ++j) {
            m_keys.insert(j, target.at(j));
            present.insert(target.at(j));
        }
        endInsertRows();
        i = end - 1;
    }

    m_keyOfItem.clear();
    for (qsizetype row = 0; row < m_keys.size(); ++row) {
        const HomeRowKey& key = m_keys.at(row);
        const auto now = m_displays.constFind(key);
        if (now != m_displays.constEnd() && !now->itemId.isEmpty())
            m_keyOfItem.insert(now->itemId, key);
        const auto before = previous.constFind(key);
        if (before != previous.constEnd() && (now == m_displays.constEnd() || !(*before == *now))) {
            const QModelIndex changed = index(static_cast<int>(row));
            Q_EMIT dataChanged(changed, changed);
        }
    }
}

void HomeHistoryListModel::refreshRoles(const QList<int>& roles, bool (*applies)(HomeRowKey::Kind))
{
    qsizetype first = -1;
    for (qsizetype row = 0; row <= m_keys.size(); ++row) {
        const bool hit = row < m_keys.size() && applies(m_keys.at(row).kind);
        if (hit && first < 0)
            first = row;
        if (!hit && first >= 0) {
            Q_EMIT dataChanged(index(static_cast<int>(first)), index(static_cast<int>(row - 1)), roles);
            first = -1;
        }
    }
}

const HomeRowDisplay* HomeHistoryListModel::display(const QString& itemId) const
{
    const auto key = m_keyOfItem.constFind(itemId);
    if (key == m_keyOfItem.constEnd())
        return nullptr;
    const auto found = m_displays.constFind(*key);
    return found == m_displays.constEnd() ? nullptr : &*found;
}

int HomeHistoryListModel::rowOfItem(const QString& itemId) const
{
    const auto key = m_keyOfItem.constFind(itemId);
    return key == m_keyOfItem.constEnd() ? -1 : static_cast<int>(m_keys.indexOf(*key));
}

void HomeHistoryListModel::dictationAction(const QString& itemId, const QString& action, bool fromMenu)
{
    const HomeRowDisplay* row = display(itemId);
    const auto* session = row ? std::get_if<HomeDictationSession>(&row->content) : nullptr;
    const std::optional<SessionRowAction> chosen = actionNamed(action);
    if (!session || !chosen || !m_viewModel)
        return;
    const HomeDictationSession copy = *session;
    if (fromMenu)
        m_viewModel->trackDictationSessionMoreAction(*chosen);
    std::optional<HomeActivityItemClickMode> click;
    switch (*chosen) {
    case SessionRowAction::play:
        click = HomeActivityItemClickMode::play;
        break;
    case SessionRowAction::copy:
        click = HomeActivityItemClickMode::copy;
        break;
    case SessionRowAction::reportIssue:
        click = HomeActivityItemClickMode::report_issue;
        break;
    case SessionRowAction::deleteTranscript:
        return; // the page asks first
    default:
        break;
    }
    if (click)
        m_viewModel->trackActivityItemClicked(HomeActivityItemType::dictation, copy.id(), copy.startedAt(), *click);
    m_viewModel->handleSessionRowAction(*chosen, copy);
}

void HomeHistoryListModel::listeningPlay(const QString& itemId)
{
    const HomeRowDisplay* row = display(itemId);
    if (const auto* session = row ? std::get_if<HomeTTSSession>(&row->content) : nullptr; session && m_viewModel)
        m_viewModel->playOrPauseListening(HomeTTSSession(*session));
}

void HomeHistoryListModel::listeningCopy(const QString& itemId)
{
    const HomeRowDisplay* row = display(itemId);
    if (const auto* session = row ? std::get_if<HomeTTSSession>(&row->content) : nullptr; session && m_viewModel)
        m_viewModel->copyListeningText(HomeTTSSession(*session));
}

void HomeHistoryListModel::openListeningSettings()
{
    if (m_viewModel)
        m_viewModel->openListeningSettings();
}

void HomeHistoryListModel::deleteItem(const QString& itemId)
{
    const HomeRowDisplay* row = display(itemId);
    if (!row || !m_viewModel)
        return;
    QPointer<HomeViewModel> viewModel = m_viewModel;
    if (const auto* dictation = std::get_if<HomeDictationSession>(&row->content)) {
        fdn::spawn(fdn::mainExecutor(), [viewModel, session = *dictation]() -> QCoro::Task<void> {
            if (viewModel)
                co_await viewModel->deleteTranscript(session, HomeItemDeleteEntryPoint::row_menu);
        });
    } else if (const auto* tts = std::get_if<HomeTTSSession>(&row->content)) {
        fdn::spawn(fdn::mainExecutor(), [viewModel, session = *tts]() -> QCoro::Task<void> {
            if (viewModel)
                co_await viewModel->deleteTTSSession(session, HomeItemDeleteEntryPoint::row_button);
        });
    }
}

void HomeHistoryListModel::toggleSelected(const QString& itemId)
{
    if (m_viewModel)
        m_viewModel->toggleRowSelection(itemId);
}

void HomeHistoryListModel::extendSelection(const QString& itemId)
{
    if (m_viewModel)
        m_viewModel->extendSelection(itemId);
}

} // namespace HomeFlow
