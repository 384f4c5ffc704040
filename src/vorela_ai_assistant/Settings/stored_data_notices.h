#pragma once

// What the application had to set aside or reset of the user's stored data (an unreadable
// history, a settings file that was not one): each told once as a desktop notification and kept
// as a line on Home for the rest of the session, with the folder where the old files were kept.
// One for the process, thread-safe; stores report here as they find the damage, which may be
// before any window or notification service exists.

#include "Foundation/notification_center.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

namespace vorela {

struct StoredDataNotice
{
    // One notice per id: a later one of the same id replaces it.
    QString id;
    // The notification's title.
    QString summary;
    // The full sentence, shown on Home and as the notification's body.
    QString line;
};

class StoredDataNotices
{
public:
    // Posted through `center` after every change.
    static const QString didChangeNotification;

    explicit StoredDataNotices(std::shared_ptr<fdn::NotificationCenter> center) : m_center(std::move(center)) {}
    // Where the changes are posted, for those who follow them.
    fdn::NotificationCenter& center() const { return *m_center; }

    void add(StoredDataNotice notice);
    // Takes back the notice of `id`, once what it told of no longer holds; none is no change.
    void remove(const QString& id);
    QList<StoredDataNotice> all() const;
    // Called at once for every notice so far, then for each later one on the thread that adds it.
    void setPresenter(std::function<void(const StoredDataNotice&)> presenter);

    // The notices about the database set aside at `folder`, and about a settings file.
    static StoredDataNotice databaseSetAside(const QString& folder);
    // The database could not be opened for want of space; taken back once it opens.
    static StoredDataNotice databaseFull();
    static StoredDataNotice settingsReset(const QStringList& keptFiles);

private:
    const std::shared_ptr<fdn::NotificationCenter> m_center;
    mutable std::mutex m_mutex;
    QList<StoredDataNotice> m_notices;
    std::function<void(const StoredDataNotice&)> m_presenter;
};

} // namespace vorela
