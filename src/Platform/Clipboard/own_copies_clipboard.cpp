#include "Platform/Clipboard/own_copies_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QString>
#include <QThread>

namespace Platform::Clipboard {

ClipboardItem OwnCopiesClipboard::own() const
{
    std::lock_guard lock(m_mutex);
    return m_own;
}

QCoro::Task<ClipboardItem> OwnCopiesClipboard::snapshot()
{
    co_return own();
}

QCoro::Task<std::optional<ClipboardItem>> OwnCopiesClipboard::completeSnapshot()
{
    co_return std::nullopt;
}

QCoro::Task<qint64> OwnCopiesClipboard::write(ClipboardItem item)
{
    auto put = [item] {
        auto* clipboard = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                                       : nullptr;
        if (!clipboard)
            return;
        if (item.empty()) {
            clipboard->clear();
            return;
        }
        auto* data = new QMimeData;
        for (const ClipboardFlavor& flavor : item)
            data->setData(QString::fromUtf8(flavor.target), flavor.data);
        clipboard->setMimeData(data);
    };
    QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() == application->thread())
        put();
    else if (application)
        QMetaObject::invokeMethod(application, put, Qt::BlockingQueuedConnection);
    {
        std::lock_guard lock(m_mutex);
        m_own = std::move(item);
    }
    co_return m_count.fetch_add(1) + 1;
}

QCoro::Task<qint64> OwnCopiesClipboard::textLength()
{
    co_return textLengthNow();
}

qint64 OwnCopiesClipboard::textLengthNow()
{
    const QByteArray text = textOf(own());
    return text.isNull() ? 0 : QString::fromUtf8(text).size();
}

} // namespace Platform::Clipboard
