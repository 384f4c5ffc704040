#include "AccessibilityKit/ax_pasteboard.h"

#include "Platform/Clipboard/clipboard.h"

#include <algorithm>
#include <utility>

namespace AccessibilityKit {

namespace clip = Platform::Clipboard;

QStringList PasteboardFlavor::textTypes()
{
    QStringList types;
    for (const QByteArray& target : clip::textTargets())
        types.append(QString::fromLatin1(target));
    return types;
}

QList<PasteboardFlavor> PasteboardFlavor::textFlavors(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.isNull())
        bytes = QByteArray("");
    QList<PasteboardFlavor> flavors;
    for (const QString& type : textTypes()) {
        PasteboardFlavor flavor;
        flavor.type = type;
        flavor.data = bytes;
        flavors = appendingMissingTypes(std::move(flavors), {flavor});
    }
    return flavors;
}

QList<PasteboardFlavor> appendingMissingTypes(QList<PasteboardFlavor> flavors, const QList<PasteboardFlavor>& extra)
{
    for (const PasteboardFlavor& flavor : extra) {
        const bool present = std::any_of(flavors.cbegin(), flavors.cend(),
                                         [&](const PasteboardFlavor& held) { return held.type == flavor.type; });
        if (!present)
            flavors.append(flavor);
    }
    return flavors;
}

QCoro::Task<clip::GuardOutcome> AXPasteboard::guardItems(QList<PasteboardItem> items)
{
    Q_UNUSED(items);
    co_return clip::GuardOutcome();
}

const ClipboardSnapshot& ClipboardSnapshot::empty()
{
    static const ClipboardSnapshot snapshot;
    return snapshot;
}

bool ClipboardSnapshot::isEmpty() const
{
    return std::all_of(items.cbegin(), items.cend(), [](const PasteboardItem& item) { return item.isEmpty(); });
}

namespace {

bool isOwnConcealed(const PasteboardItem& item, const QByteArray& source)
{
    const bool concealed = std::any_of(item.cbegin(), item.cend(), [](const PasteboardFlavor& flavor) {
        return flavor.type == PasteboardType::concealed;
    });
    return concealed && std::any_of(item.cbegin(), item.cend(), [&](const PasteboardFlavor& flavor) {
               return flavor.type == PasteboardType::source && flavor.data == source;
           });
}

ClipboardSnapshot filtered(const QList<PasteboardItem>& items, qint64 maxBytesPerFlavor,
                           const std::optional<QString>& sourceBundleId)
{
    const bool checkOwn = sourceBundleId && !sourceBundleId->isEmpty();
    const QByteArray source = checkOwn ? sourceBundleId->toUtf8() : QByteArray();
    ClipboardSnapshot snapshot;
    for (const PasteboardItem& item : items) {
        if (checkOwn && isOwnConcealed(item, source))
            continue;
        PasteboardItem kept;
        for (const PasteboardFlavor& flavor : item) {
            if (flavor.data.size() <= maxBytesPerFlavor)
                kept.append(flavor);
        }
        snapshot.items.append(kept);
    }
    return snapshot;
}

} // namespace

QCoro::Task<ClipboardSnapshot> ClipboardSnapshot::capture(std::shared_ptr<AXPasteboard> pasteboard,
                                                          qint64 maxBytesPerFlavor,
                                                          std::optional<QString> sourceBundleId)
{
    const QList<PasteboardItem> items = co_await pasteboard->readItems();
    co_return filtered(items, maxBytesPerFlavor, sourceBundleId);
}

QCoro::Task<qint64> ClipboardSnapshot::write(ClipboardSnapshot snapshot, std::shared_ptr<AXPasteboard> pasteboard,
                                             QList<PasteboardFlavor> markers)
{
    QList<PasteboardItem> items = snapshot.items;
    if (!markers.isEmpty()) {
        for (PasteboardItem& item : items)
            item = appendingMissingTypes(std::move(item), markers);
    }
    const qint64 count = co_await pasteboard->restoreItems(std::move(items));
    co_return count;
}

QCoro::Task<bool> AXPasteboard::holdsText(QString text)
{
    const QList<PasteboardItem> items = co_await readItems();
    const QByteArray wanted = text.toUtf8();
    const QStringList types = PasteboardFlavor::textTypes();
    co_return std::any_of(items.begin(), items.end(), [&](const PasteboardItem& item) {
        return std::any_of(item.begin(), item.end(), [&](const PasteboardFlavor& flavor) {
            return types.contains(flavor.type) && flavor.data == wanted;
        });
    });
}

QCoro::Task<bool> AXPasteboard::holdsItems(QList<PasteboardItem> items)
{
    const QList<PasteboardItem> current = co_await readItems();
    if (items.isEmpty() || current.isEmpty())
        co_return false;
    const PasteboardItem& held = current.first();
    co_return std::all_of(items.first().begin(), items.first().end(), [&held](const PasteboardFlavor& flavor) {
        return std::any_of(held.begin(), held.end(), [&flavor](const PasteboardFlavor& kept) {
            return kept.type == flavor.type && kept.data == flavor.data;
        });
    });
}

QCoro::Task<bool> SystemPasteboard::holdsText(QString text)
{
    std::shared_ptr<clip::Clipboard> clipboard = m_clipboard;
    co_return co_await clipboard->holdsText(text.toUtf8());
}

SystemPasteboard::SystemPasteboard(std::shared_ptr<clip::Clipboard> clipboard) : m_clipboard(std::move(clipboard)) {}

qint64 SystemPasteboard::changeCount()
{
    return m_clipboard->changeCount();
}

namespace {

PasteboardItem fromPlatform(const clip::ClipboardItem& platformItem)
{
    PasteboardItem item;
    for (const clip::ClipboardFlavor& platformFlavor : platformItem) {
        PasteboardFlavor flavor;
        flavor.type = QString::fromUtf8(platformFlavor.target);
        flavor.data = platformFlavor.data;
        flavor.encodingType = platformFlavor.propertyType;
        flavor.encodingFormat = platformFlavor.format;
        item.append(flavor);
    }
    return item;
}

clip::ClipboardItem toPlatform(const PasteboardItem& item)
{
    clip::ClipboardItem platformItem;
    for (const PasteboardFlavor& flavor : item)
        platformItem.push_back({flavor.type.toUtf8(), flavor.data, flavor.encodingType, flavor.encodingFormat});
    return platformItem;
}

// X holds one item: the first of a write.
clip::ClipboardItem firstAsPlatform(const QList<PasteboardItem>& items)
{
    return items.isEmpty() ? clip::ClipboardItem() : toPlatform(items.first());
}

} // namespace

QCoro::Task<QList<PasteboardItem>> SystemPasteboard::readItems()
{
    const clip::ClipboardItem platformItem = co_await m_clipboard->snapshot();
    QList<PasteboardItem> items;
    if (!platformItem.empty())
        items.append(fromPlatform(platformItem));
    co_return items;
}

QCoro::Task<bool> SystemPasteboard::holdsItems(QList<PasteboardItem> items)
{
    std::shared_ptr<clip::Clipboard> clipboard = m_clipboard;
    co_return co_await clipboard->holdsItem(firstAsPlatform(items));
}

QCoro::Task<qint64> SystemPasteboard::writeItems(QList<PasteboardItem> items)
{
    const qint64 count = co_await m_clipboard->write(firstAsPlatform(items));
    co_return count;
}

QCoro::Task<qint64> SystemPasteboard::restoreItems(QList<PasteboardItem> items)
{
    const qint64 count = co_await m_clipboard->restore(firstAsPlatform(items));
    co_return count;
}

QCoro::Task<clip::GuardOutcome> SystemPasteboard::guardItems(QList<PasteboardItem> items)
{
    clip::GuardOutcome guarded = co_await m_clipboard->guard(firstAsPlatform(items));
    co_return guarded;
}

qint64 SystemPasteboard::plainTextLength()
{
    return m_clipboard->textLengthNow();
}

} // namespace AccessibilityKit
