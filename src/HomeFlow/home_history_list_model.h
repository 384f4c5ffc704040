#pragma once
// The history rows as the page's one list view sees them: one row per key of the view model's
// `rowKeys`, kept in step by keyed inserts, removes and moves (never a reset), so a delegate keeps
// its hover, expansion and measured height while rows come and go around it. The per-row
// playback, retry and selection flags are roles refreshed in place. The row callbacks arrive
// here by item id and go to the view model.

#include "HomeFlow/home_list_items.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>

namespace HomeFlow {

class HomeViewModel;

class HomeHistoryListModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        kindRole = Qt::UserRole + 1,
        keyRole,
        itemIdRole,
        dayKeyRole,
        labelRole,
        isRelativeDayRole,
        isLastInDayRole,
        formattedTimeRole,
        textRole,
        hasTextRole,
        hasAudioRole,
        canRetryTranscriptRole,
        transcriptionStateRole,
        appNameRole,
        appBundleIdRole,
        isPlayingRole,
        isRetryingRole,
        showRetryFailedBadgeRole,
        showNoSpeechBadgeRole,
        isSelectedRole,
        playbackStateRole,
    };

    explicit HomeHistoryListModel(HomeViewModel& viewModel, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<HomeRowKey>& keys() const { return m_keys; }
    // The row of `key`, -1 when it is not shown.
    Q_INVOKABLE int rowOfItem(const QString& itemId) const;

    // A dictation row's action by its `SessionRowAction` name; `fromMenu` when it came from
    // the row's action menu. "deleteTranscript" is the page's confirmation, never done here.
    Q_INVOKABLE void dictationAction(const QString& itemId, const QString& action, bool fromMenu);
    Q_INVOKABLE void listeningPlay(const QString& itemId);
    Q_INVOKABLE void listeningCopy(const QString& itemId);
    Q_INVOKABLE void openListeningSettings();
    // After the page's confirmation.
    Q_INVOKABLE void deleteItem(const QString& itemId);
    Q_INVOKABLE void toggleSelected(const QString& itemId);
    Q_INVOKABLE void extendSelection(const QString& itemId);

private:
    void sync();
    void refreshRoles(const QList<int>& roles, bool (*applies)(HomeRowKey::Kind));
    const HomeRowDisplay* display(const QString& itemId) const;

    QPointer<HomeViewModel> m_viewModel;
    QList<HomeRowKey> m_keys;
    QHash<HomeRowKey, HomeRowDisplay> m_displays;
    QHash<QString, HomeRowKey> m_keyOfItem;
};

} // namespace HomeFlow
