#include "Platform/Clipboard/own_copies_clipboard.h"

#include <QCoroTimer>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QString>
#include <QThread>

#include <algorithm>

namespace Platform::Clipboard {

namespace {

// Our item as Qt serves it: every read of its text, once counting began, is one fetch.
class CountingMimeData final : public QMimeData
{
public:
    // `compositorRead`: the one type the compositor reads of the item for itself, its first read
    // no paste; empty when it reads none of its text.
    void countInto(std::shared_ptr<std::atomic<qint64>> fetches, std::shared_ptr<std::atomic<bool>> kept,
                   std::shared_ptr<std::atomic<bool>> read, QString compositorRead)
    {
        m_fetches = std::move(fetches);
        m_kept = std::move(kept);
        m_read = std::move(read);
        m_compositorRead = std::move(compositorRead);
    }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        QVariant data = QMimeData::retrieveData(mimeType, type);
        // A type asked for but not held (text() asks for UTF-8 before plain) serves nothing.
        if (!m_fetches || !data.isValid())
            return data;
        // Only a client the compositor gave our item to can read it: it took the write.
        m_read->store(true);
        if (!isTextTarget(mimeType.toUtf8()))
            return data;
        if (!m_compositorRead.isEmpty() && mimeType == m_compositorRead) {
            m_compositorRead.clear();
            m_kept->store(true);
        } else
            m_fetches->fetch_add(1);
        return data;
    }

private:
    std::shared_ptr<std::atomic<qint64>> m_fetches;
    std::shared_ptr<std::atomic<bool>> m_kept;
    std::shared_ptr<std::atomic<bool>> m_read;
    mutable QString m_compositorRead;
};

// The type GNOME's compositor reads of each new item to keep it past its owner.
QString keptType(const QStringList& formats)
{
    // The compositor asks a Wayland client by MIME type: an X11 target name among ours is never asked.
    std::vector<QByteArray> offered;
    for (const QString& format : formats) {
        if (format.contains(QLatin1Char('/')))
            offered.push_back(format.toUtf8());
    }
    return QString::fromUtf8(compositorKeptTarget(offered));
}

} // namespace

OwnCopiesClipboard::OwnCopiesClipboard(CompositorKeeps compositor) : m_compositor(compositor) {}

ClipboardItem OwnCopiesClipboard::own() const
{
    std::lock_guard lock(m_mutex);
    return m_own;
}

QCoro::Task<ClipboardItem> OwnCopiesClipboard::snapshot()
{
    bool ours = true;
    ClipboardItem offered;
    auto read = [this, &ours, &offered] {
        auto* clipboard = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                                       : nullptr;
        const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
        // Reading our own item would count as a paste of it.
        if (!data || data == m_placed)
            return;
        ours = false;
        for (const QString& format : data->formats()) {
            const QByteArray target = format.toUtf8();
            // Qt's own names for what it converts (an image) are no type the owner offered.
            if (!isMetaTarget(target) && !target.startsWith("application/x-qt-"))
                offered.push_back(ClipboardFlavor{target, data->data(format), {}, 8});
        }
    };
    QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() == application->thread())
        read();
    else if (application)
        QMetaObject::invokeMethod(application, read, Qt::BlockingQueuedConnection);
    if (ours)
        co_return own();
    co_return offered;
}

QCoro::Task<std::optional<ClipboardItem>> OwnCopiesClipboard::completeSnapshot()
{
    co_return std::nullopt;
}

QCoro::Task<qint64> OwnCopiesClipboard::write(ClipboardItem item)
{
    auto fetches = std::make_shared<std::atomic<qint64>>(0);
    auto kept = std::make_shared<std::atomic<bool>>(false);
    auto read = std::make_shared<std::atomic<bool>>(false);
    bool placed = false;
    const bool keeps = m_compositor == CompositorKeeps::items;
    auto put = [this, &item, &fetches, &kept, &read, &placed, keeps] {
        auto* clipboard = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                                       : nullptr;
        if (!clipboard)
            return;
        placed = true;
        if (item.empty()) {
            clipboard->clear();
            m_placed = nullptr;
            return;
        }
        // GNOME's compositor takes our new item only with a serial newer than that of our item it
        // holds, and Qt sends its last input's: after no new input in our window (a click on the
        // shell's notification is none) the write would be ignored. Ours dropped first, it holds
        // its own copy of it and has no serial to compare: the new one takes wherever we have
        // the keyboard.
        if (keeps && QGuiApplication::platformName() == QLatin1String("wayland") && clipboard->ownsClipboard())
            clipboard->clear();
        auto* data = new CountingMimeData;
        for (const ClipboardFlavor& flavor : item)
            data->setData(QString::fromUtf8(flavor.target), flavor.data);
        const QPointer<CountingMimeData> taken(data);
        // Qt reads the item while it takes it (a plain text gets its UTF-8 twin, and whoever
        // follows the clipboard's change signal may look): none of that is a paste.
        clipboard->setMimeData(data);
        m_placed = taken.data();
        if (taken)
            taken->countInto(fetches, kept, read, keeps ? keptType(taken->formats()) : QString());
    };
    QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() == application->thread())
        put();
    else if (application)
        QMetaObject::invokeMethod(application, put, Qt::BlockingQueuedConnection);
    {
        std::lock_guard lock(m_mutex);
        m_own = std::move(item);
        // Nothing of ours is served where Qt has no clipboard: no paste to wait for.
        m_fetches = placed ? std::move(fetches) : nullptr;
        m_kept = placed ? std::move(kept) : nullptr;
        m_read = placed ? std::move(read) : nullptr;
    }
    co_return m_count.fetch_add(1) + 1;
}

QCoro::Task<qint64> OwnCopiesClipboard::textLength()
{
    co_return textLengthNow();
}

std::optional<qint64> OwnCopiesClipboard::ownTextFetches() const
{
    std::lock_guard lock(m_mutex);
    if (!m_fetches)
        return std::nullopt;
    return m_fetches->load();
}

QCoro::Task<bool> OwnCopiesClipboard::readSoon(std::function<bool(const ClipboardItem& own)> ours, bool anyRead)
{
    // The compositor reads a new item within a few of its frames; a write it ignored is never read.
    constexpr std::chrono::milliseconds step{20};
    constexpr int steps = 25;
    for (int i = 0;; ++i) {
        std::shared_ptr<std::atomic<bool>> kept;
        std::shared_ptr<std::atomic<bool>> read;
        std::shared_ptr<std::atomic<qint64>> fetches;
        bool asked = false;
        {
            std::lock_guard lock(m_mutex);
            kept = m_kept;
            read = m_read;
            fetches = m_fetches;
            asked = ours(m_own);
        }
        if (!kept || !asked)
            co_return false;
        if (kept->load() || fetches->load() > 0 || (anyRead && read->load()))
            co_return true;
        if (i == steps)
            co_return false;
        co_await QCoro::sleepFor(step);
    }
}

QCoro::Task<bool> OwnCopiesClipboard::holdsText(QByteArray text)
{
    co_return co_await readSoon(
        [&text](const ClipboardItem& own) {
        const QByteArray held = textOf(own);
        return !held.isNull() && held == text;
        },
        false);
}

QCoro::Task<bool> OwnCopiesClipboard::holdsItem(ClipboardItem item)
{
    co_return co_await readSoon(
        [&item](const ClipboardItem& own) {
        return !item.empty() && std::all_of(item.begin(), item.end(), [&own](const ClipboardFlavor& flavor) {
            return std::any_of(own.begin(), own.end(), [&flavor](const ClipboardFlavor& held) {
                return held.target == flavor.target && held.data == flavor.data;
            });
        });
        },
        true);
}

qint64 OwnCopiesClipboard::textLengthNow()
{
    const QByteArray text = textOf(own());
    return text.isNull() ? 0 : QString::fromUtf8(text).size();
}

} // namespace Platform::Clipboard
