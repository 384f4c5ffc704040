#include "HomeFlow/home_list_items.h"

#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>

#include <limits>

namespace HomeFlow {

HomeListItem HomeListItem::header(QString dayKey, QString label, bool isRelativeDay)
{
    return HomeListItem(Header{std::move(dayKey), std::move(label), isRelativeDay});
}

HomeListItem HomeListItem::activeDictation(ActiveDictationSnapshot snapshot)
{
    return HomeListItem(ActiveDictation{std::move(snapshot)});
}

HomeListItem HomeListItem::session(HomeDictationSession session, QString formattedTime, QString id)
{
    return HomeListItem(Session{std::move(session), std::move(formattedTime), std::move(id)});
}

HomeListItem HomeListItem::ttsSession(HomeTTSSession session, QString formattedTime, QString id)
{
    return HomeListItem(TTSSession{std::move(session), std::move(formattedTime), std::move(id)});
}

QString HomeListItem::id() const
{
    switch (kind()) {
    case Kind::header:
        return QStringLiteral("h-") + asHeader()->dayKey;
    case Kind::activeDictation:
        return QStringLiteral("active-dictation");
    case Kind::session:
        return asSession()->id;
    case Kind::ttsSession:
        return asTTSSession()->id;
    }
    return {};
}

namespace {

// An optional sign, then decimal digits that fit a signed 32-bit integer.
std::optional<std::int32_t> parseInt32(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    bool negative = false;
    qsizetype i = 0;
    if (text[0] == u'+' || text[0] == u'-') {
        negative = text[0] == u'-';
        i = 1;
    }
    if (i == text.size())
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1)
            return std::nullopt;
    }
    value = negative ? -value : value;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::int32_t hashedOrdinal(QStringView dayKey)
{
    std::uint32_t hash = 2166136261u;
    for (const char byte : dayKey.toUtf8()) {
        hash ^= static_cast<std::uint8_t>(byte);
        hash *= 16777619u;
    }
    return static_cast<std::int32_t>(hash | 0x80000000u);
}

void fillHeaderRow(HomeRowDisplay& row, const HomeListItem::Header& header)
{
    row.itemId = QStringLiteral("h-") + header.dayKey;
    row.dayKey = header.dayKey;
    row.content = HomeRowDisplay::HeaderContent{header.label, header.isRelativeDay};
}

void fillSessionRow(HomeRowDisplay& row, const HomeListItem& item, const QString& dayKey, bool first, bool last)
{
    row.dayKey = dayKey;
    row.isFirstInDay = first;
    row.isLastInDay = last;
    if (const auto* s = item.asSession()) {
        const HomeDictationSession& session = s->session;
        row.itemId = s->id;
        row.formattedTime = s->formattedTime;
        row.collapsedTranscriptPrefix = session.collapsedTranscriptPrefix();
        row.hasAudio = session.audioFileURL().has_value();
        row.hasLog = session.logFileURL().has_value();
        row.hasSessionReport = row.hasAudio || row.hasLog;
        row.hasTranscriptText = session.hasTranscriptText();
        row.canRetryTranscript = session.canRetryTranscript();
        if (session.insertionAppName()) {
            row.displayAppName = session.insertionAppName();
            row.displayAppBundleId = session.insertionAppBundleId();
        } else {
            row.displayAppName = session.targetAppName();
            row.displayAppBundleId = session.targetAppBundleId();
        }
        row.content = session;
    } else if (const auto* t = item.asTTSSession()) {
        const HomeTTSSession& session = t->session;
        row.itemId = t->id;
        row.formattedTime = t->formattedTime;
        row.collapsedTranscriptPrefix = session.collapsedTextPrefix();
        row.hasTranscriptText = !session.text().isEmpty();
        row.displayAppName = session.targetAppName();
        row.displayAppBundleId = session.targetAppBundleId();
        row.content = session;
    }
}

bool sharesText(const QString& a, const QString& b)
{
    return a.constData() == b.constData() && a.size() == b.size();
}

// Whether `row`, made earlier from a record, is the row `item` makes now. Every other field of
// a session row comes from the record alone, and a record never changes.
bool sameSessionRow(const HomeRowDisplay& row, const HomeListItem& item, const QString& dayKey, bool first, bool last)
{
    if (row.isFirstInDay != first || row.isLastInDay != last || row.collapsedHeight || row.dayKey != dayKey)
        return false;
    if (const auto* s = item.asSession()) {
        const auto* shown = std::get_if<HomeDictationSession>(&row.content);
        // The record's own equality still decides: a NaN duration never equals itself.
        return shown && &shown->data() == &s->session.data() && sharesText(row.itemId, s->id)
            && sharesText(row.formattedTime, s->formattedTime) && *shown == s->session;
    }
    const auto* t = item.asTTSSession();
    const auto* shown = std::get_if<HomeTTSSession>(&row.content);
    return shown && &shown->data() == &t->session.data() && sharesText(row.itemId, t->id)
        && sharesText(row.formattedTime, t->formattedTime);
}

HomeRowKey sessionKey(const HomeListItem& item)
{
    if (const auto* s = item.asSession())
        return HomeRowKey::dictation(s->session.id());
    return HomeRowKey::tts(item.asTTSSession()->session.id());
}

} // namespace

std::int32_t HomeRowKey::dayOrdinal(QStringView dayKey)
{
    const auto parts = dayKey.split(u'-');
    if (parts.size() == 3) {
        const auto year = parseInt32(parts[0]);
        const auto month = parseInt32(parts[1]);
        const auto day = parseInt32(parts[2]);
        if (year && month && day && *year >= 0 && *year <= 9999 && *month >= 1 && *month <= 12 && *day >= 1
            && *day <= 31)
            return *year * 10000 + *month * 100 + *day;
    }
    return hashedOrdinal(dayKey);
}

size_t qHash(const HomeRowKey& key, size_t seed) noexcept
{
    seed = ::qHash(static_cast<int>(key.kind), seed);
    if (key.kind == HomeRowKey::Kind::header)
        return ::qHash(static_cast<std::uint32_t>(key.ordinal), seed);
    return ::qHash(key.sessionId, seed);
}

namespace {

// The end of the `count`-th cluster, or -1 when `text` has fewer.
qsizetype graphemeEnd(QStringView text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), static_cast<int>(text.size()));
    qsizetype end = 0;
    for (int i = 0; i < count; ++i) {
        end = finder.toNextBoundary();
        if (end < 0)
            return -1;
    }
    return end;
}

} // namespace

QString graphemePrefix(const QString& text, int count)
{
    // Every cluster holds at least one code unit.
    if (text.size() <= count)
        return text;
    // The finder reads its whole text up front: look at windows first. A boundary with a code
    // unit of the window after it depends only on the window.
    qsizetype window = qsizetype(count) + count / 4 + 64;
    qsizetype end = -1;
    for (;;) {
        window = std::min(window, text.size());
        end = graphemeEnd(QStringView(text).first(window), count);
        if ((end >= 0 && end < window) || window == text.size())
            break;
        window *= 4;
    }
    return end < 0 || end >= text.size() ? text : text.left(end);
}

HomeRowDisplay::Rows HomeRowDisplay::makeRows(const QList<HomeListItem>& items)
{
    bool changed = false;
    return makeRows(items, {}, changed);
}

HomeRowDisplay::Rows HomeRowDisplay::makeRows(const QList<HomeListItem>& items, QHash<HomeRowKey, HomeRowDisplay> shown,
                                              bool& changed)
{
    Rows rows;
    rows.keys.reserve(items.size());
    // Updated in place: a row that stays the same is only read, its texts neither copied nor freed.
    rows.displays = std::move(shown);
    const qsizetype shownCount = rows.displays.size();
    rows.displays.reserve(items.size());
    // Without rows shown before, an existing slot is a later row of a key; with them, the keys
    // met so far tell.
    const bool fresh = shownCount == 0;
    QSet<HomeRowKey> seen;
    if (!fresh)
        seen.reserve(items.size());
    std::optional<QString> currentDay;
    QList<const HomeListItem*> pending;
    qsizetype kept = 0;
    bool differs = false;

    const auto add = [&](const HomeRowKey& key, const auto& fill, const auto& unchanged) {
        if (!fresh) {
            const qsizetype seenCount = seen.size();
            seen.insert(key);
            if (seen.size() == seenCount)
                return;
        }
        const qsizetype count = rows.displays.size();
        HomeRowDisplay& slot = rows.displays[key];
        if (rows.displays.size() != count) {
            rows.keys.append(key);
            differs = true;
            slot.key = key;
            fill(slot);
            return;
        }
        if (fresh)
            return;
        rows.keys.append(key);
        ++kept;
        if (slot.key == key && unchanged(slot))
            return;
        HomeRowDisplay row;
        row.key = key;
        fill(row);
        if (row == slot)
            return;
        differs = true;
        slot = std::move(row);
    };
    const auto flush = [&] {
        if (currentDay && !pending.isEmpty()) {
            const qsizetype n = pending.size();
            for (qsizetype i = 0; i < n; ++i) {
                const HomeListItem& item = *pending[i];
                const bool first = i == 0;
                const bool last = i == n - 1;
                add(
                    sessionKey(item), [&](HomeRowDisplay& row) { fillSessionRow(row, item, *currentDay, first, last); },
                    [&](const HomeRowDisplay& row) { return sameSessionRow(row, item, *currentDay, first, last); });
            }
        }
        pending.clear();
    };

    for (const HomeListItem& item : items) {
        switch (item.kind()) {
        case HomeListItem::Kind::header: {
            flush();
            const auto* header = item.asHeader();
            add(
                HomeRowKey::header(HomeRowKey::dayOrdinal(header->dayKey)),
                [header](HomeRowDisplay& row) { fillHeaderRow(row, *header); },
                [](const HomeRowDisplay&) { return false; });
            currentDay = header->dayKey;
            break;
        }
        case HomeListItem::Kind::session:
        case HomeListItem::Kind::ttsSession:
            pending.append(&item);
            break;
        case HomeListItem::Kind::activeDictation:
            break;
        }
    }
    flush();
    if (kept != shownCount) {
        differs = true;
        rows.displays.removeIf(
            [&seen](QHash<HomeRowKey, HomeRowDisplay>::iterator it) { return !seen.contains(it.key()); });
    }
    changed = differs;
    return rows;
}

} // namespace HomeFlow
