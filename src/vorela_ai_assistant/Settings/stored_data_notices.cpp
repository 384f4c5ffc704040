#include "Settings/stored_data_notices.h"

#include "Foundation/notification_center.h"

namespace vorela {

const QString StoredDataNotices::didChangeNotification = QStringLiteral("StoredDataNotices.didChange");

void StoredDataNotices::add(StoredDataNotice notice)
{
    std::function<void(const StoredDataNotice&)> presenter;
    {
        std::lock_guard lock(m_mutex);
        m_notices.removeIf([&notice](const StoredDataNotice& old) { return old.id == notice.id; });
        m_notices.append(notice);
        presenter = m_presenter;
    }
    if (presenter)
        presenter(notice);
    m_center->post(didChangeNotification);
}

void StoredDataNotices::remove(const QString& id)
{
    qsizetype removed = 0;
    {
        std::lock_guard lock(m_mutex);
        removed = m_notices.removeIf([&id](const StoredDataNotice& old) { return old.id == id; });
    }
    if (removed > 0)
        m_center->post(didChangeNotification);
}

QList<StoredDataNotice> StoredDataNotices::all() const
{
    std::lock_guard lock(m_mutex);
    return m_notices;
}

void StoredDataNotices::setPresenter(std::function<void(const StoredDataNotice&)> presenter)
{
    QList<StoredDataNotice> pending;
    {
        std::lock_guard lock(m_mutex);
        m_presenter = presenter;
        pending = m_notices;
    }
    if (!presenter)
        return;
    for (const StoredDataNotice& notice : pending)
        presenter(notice);
}

StoredDataNotice StoredDataNotices::databaseSetAside(const QString& folder)
{
    return {QStringLiteral("database"), QStringLiteral("Vorela could not read your history"),
            QStringLiteral("Your history could not be read, so Vorela started a new one. The old files are kept, "
                           "unchanged, in %1.")
                .arg(folder)};
}

StoredDataNotice StoredDataNotices::databaseFull()
{
    return {QStringLiteral("databaseFull"), QStringLiteral("The disk is full"),
            QStringLiteral("The disk is full, so Vorela cannot open your history. Dictation still types your words, "
                           "and your history opens again once there is room.")};
}

StoredDataNotice StoredDataNotices::settingsReset(const QStringList& keptFiles)
{
    const QString line = keptFiles.size() == 1
        ? QStringLiteral("Your settings could not be read and were reset to their defaults. The old file is kept, "
                         "unchanged, as %1.")
        : QStringLiteral("Your settings could not be read and were reset to their defaults. The old files are kept, "
                         "unchanged, as %1.");
    return {QStringLiteral("settings"), QStringLiteral("Vorela reset your settings"),
            line.arg(keptFiles.join(QStringLiteral(", ")))};
}

} // namespace vorela
