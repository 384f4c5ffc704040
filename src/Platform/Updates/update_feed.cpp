#include "Platform/Updates/update_feed.h"

#include <QHostAddress>
#include <QXmlStreamReader>

namespace Platform::Updates {

namespace {

constexpr qint64 maxArchiveLength = qint64(4) * 1024 * 1024 * 1024;
constexpr int maxTextLength = 256;

// Dotted parts of ASCII letters, digits and '-': an empty part ("..", "1.", ".1") names no build.
bool isBuildNumber(const QString& text)
{
    if (text.isEmpty() || text.size() > 64)
        return false;
    for (const QStringView part : QStringView(text).split(QLatin1Char('.'))) {
        if (part.isEmpty())
            return false;
        for (const QChar c : part)
            if (!(c.isLetterOrNumber() || c == QLatin1Char('-')) || c.unicode() > 127)
                return false;
    }
    return true;
}

std::optional<UpdateItem> readItem(QXmlStreamReader& xml)
{
    const QString ns = QString::fromLatin1(feedNamespace);
    UpdateItem item;
    bool enclosureSeen = false;
    bool valid = true;
    while (xml.readNextStartElement()) {
        const auto name = xml.name();
        if (xml.namespaceUri() == ns && name == u"version") {
            item.version = xml.readElementText().trimmed();
        } else if (xml.namespaceUri() == ns && name == u"shortVersionString") {
            item.displayVersion = xml.readElementText().trimmed();
        } else if (xml.namespaceUri() == ns && name == u"criticalUpdate") {
            item.critical = true;
            xml.skipCurrentElement();
        } else if (xml.namespaceUri() == ns && name == u"releaseNote") {
            const QString line = xml.readElementText().trimmed();
            if (!line.isEmpty() && item.releaseNotes.size() < 50)
                item.releaseNotes << line.left(500);
        } else if (xml.namespaceUri().isEmpty() && name == u"enclosure") {
            if (enclosureSeen)
                valid = false; // one archive an item, never a choice between two
            enclosureSeen = true;
            const auto attributes = xml.attributes();
            item.url = QUrl(attributes.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
            bool ok = false;
            item.length = attributes.value(QStringLiteral("length")).toLongLong(&ok);
            if (!ok)
                item.length = 0;
            item.signature = QByteArray::fromBase64(attributes.value(ns, QStringLiteral("edSignature")).toLatin1(),
                                                    QByteArray::AbortOnBase64DecodingErrors);
            xml.skipCurrentElement();
        } else {
            xml.skipCurrentElement();
        }
    }
    if (item.displayVersion.isEmpty())
        item.displayVersion = item.version;
    if (!valid || !enclosureSeen || !isBuildNumber(item.version) || item.displayVersion.size() > maxTextLength
        || !item.url.isValid() || !isAllowedUpdateURL(item.url) || item.length <= 0 || item.length > maxArchiveLength
        || item.signature.size() != 64)
        return std::nullopt;
    return item;
}

} // namespace

ParsedFeed parseUpdateFeed(const QByteArray& document, const FeedLimits& limits)
{
    ParsedFeed feed;
    if (document.size() > limits.maxBytes) {
        feed.error = QStringLiteral("feed larger than %1 bytes").arg(limits.maxBytes);
        return feed;
    }
    QXmlStreamReader xml(document);
    // A feed declares no document type, so no entity can expand: refused before the root element,
    // where the reader hands it over (it is gone once the elements are read).
    while (!xml.atEnd() && xml.readNext() != QXmlStreamReader::StartElement) {
        if (xml.tokenType() == QXmlStreamReader::DTD) {
            feed.error = QStringLiteral("the feed declares a document type");
            return feed;
        }
    }
    bool inChannel = false;
    if (xml.tokenType() != QXmlStreamReader::StartElement || xml.name() != u"rss") {
        feed.error = QStringLiteral("not an update feed");
        return feed;
    }
    while (xml.readNextStartElement()) {
        if (xml.name() != u"channel") {
            xml.skipCurrentElement();
            continue;
        }
        inChannel = true;
        while (xml.readNextStartElement()) {
            if (xml.name() != u"item") {
                xml.skipCurrentElement();
                continue;
            }
            if (int(feed.items.size()) >= limits.maxItems) {
                xml.skipCurrentElement();
                continue;
            }
            if (auto item = readItem(xml))
                feed.items.push_back(std::move(*item));
        }
    }
    if (xml.hasError()) {
        feed.items.clear();
        feed.error = QStringLiteral("feed unreadable: ") + xml.errorString();
    } else if (!inChannel) {
        feed.error = QStringLiteral("feed has no channel");
    }
    return feed;
}

int compareBuildNumbers(const QString& a, const QString& b)
{
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const QString l = i < left.size() ? left[i] : QStringLiteral("0");
        const QString r = i < right.size() ? right[i] : QStringLiteral("0");
        bool lNumber = false;
        bool rNumber = false;
        const qulonglong ln = l.toULongLong(&lNumber);
        const qulonglong rn = r.toULongLong(&rNumber);
        if (lNumber && rNumber) {
            if (ln != rn)
                return ln < rn ? -1 : 1;
        } else if (lNumber != rNumber) {
            // Text never outranks a number: a feed cannot put a word above every real build.
            return lNumber ? 1 : -1;
        } else if (const int text = l.compare(r); text != 0) {
            return text < 0 ? -1 : 1;
        }
    }
    return 0;
}

std::optional<UpdateItem> newestUpdate(const std::vector<UpdateItem>& items, const QString& currentBuild,
                                       const QString& skippedBuild)
{
    const UpdateItem* best = nullptr;
    for (const UpdateItem& item : items) {
        if (compareBuildNumbers(item.version, currentBuild) <= 0 || item.version == skippedBuild)
            continue;
        if (!best || compareBuildNumbers(item.version, best->version) > 0)
            best = &item;
    }
    if (!best)
        return std::nullopt;
    return *best;
}

bool isLoopbackURL(const QUrl& url)
{
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool isAllowedUpdateURL(const QUrl& url)
{
    if (url.scheme() == QLatin1String("https"))
        return !url.host().isEmpty();
    return url.scheme() == QLatin1String("http") && isLoopbackURL(url);
}

} // namespace Platform::Updates
