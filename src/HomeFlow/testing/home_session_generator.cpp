#include "HomeFlow/testing/home_session_generator.h"

#include "HomeFlow/home_stats_calculator.h"

#include <QUrl>

#include <array>
#include <random>

namespace HomeFlow::testing {

namespace {

constexpr std::array<const char16_t*, 48> kWords = {
    u"the",     u"meeting",  u"notes",   u"for",    u"tomorrow", u"please", u"send",      u"draft",
    u"review",  u"budget",   u"quarter", u"client", u"schedule", u"and",    u"with",      u"about",
    u"project", u"update",   u"team",    u"call",   u"a",        u"to",     u"of",        u"in",
    u"is",      u"we",       u"should",  u"ship",   u"before",   u"Friday", u"café",      u"naïve",
    u"Müller",  u"größe",    u"señal",   u"déjà",   u"Zürich",   u"résumé", u"東京",      u"会議",
    u"привет",  u"документ", u"مرحبا",   u"👍",      u"🎉",        u"façade", u"coöperate", u"Ångström"};

struct App
{
    QString name;
    QString bundleId;
};

QList<App> applications()
{
    static const char* const names[] = {
        "Mail",        "Calendar", "Notes",   "Terminal", "Text Editor", "Browser",    "Chat",  "Slides",
        "Spreadsheet", "Writer",   "Code",    "Files",    "Tasks",       "Photos",     "Music", "Maps",
        "Contacts",    "Reader",   "Journal", "Design",   "Whiteboard",  "Video Call", "News",  "Podcasts",
        "Translator",  "Wiki",     "Tickets", "Forum",    "Shell",       "Studio"};
    QList<App> apps;
    for (const char* name : names) {
        const QString n = QString::fromLatin1(name);
        apps.append({n, QStringLiteral("org.example.") + QString(n).remove(u' ').toLower()});
    }
    return apps;
}

class Source
{
public:
    explicit Source(std::uint64_t seed) : engine_(seed) {}
    std::uint64_t next() { return engine_(); }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }

    QUuid uuid()
    {
        const std::uint64_t hi = next();
        const std::uint64_t lo = next();
        std::array<uchar, 16> bytes{};
        for (int i = 0; i < 8; ++i) {
            bytes[static_cast<std::size_t>(i)] = static_cast<uchar>(hi >> (56 - 8 * i));
            bytes[static_cast<std::size_t>(8 + i)] = static_cast<uchar>(lo >> (56 - 8 * i));
        }
        bytes[6] = static_cast<uchar>((bytes[6] & 0x0F) | 0x40);
        bytes[8] = static_cast<uchar>((bytes[8] & 0x3F) | 0x80);
        return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(bytes.data()), 16));
    }

    // About `length` characters of words, with the occasional full stop.
    QString text(int length)
    {
        QString out;
        out.reserve(length + 16);
        while (out.size() < length) {
            if (!out.isEmpty())
                out.append(below(12) == 0 ? QStringLiteral(". ") : QStringLiteral(" "));
            out.append(QString::fromUtf16(kWords[static_cast<std::size_t>(below(int(kWords.size())))]));
        }
        return out;
    }

private:
    std::mt19937_64 engine_;
};

} // namespace

GeneratedHistory generateHomeHistory(const HomeSessionGeneratorOptions& options)
{
    Source source(options.seed);
    const QList<App> apps = applications();
    GeneratedHistory history;
    history.dictation.reserve(options.count * 8 / 10 + 16);
    history.listening.reserve(options.count * 2 / 10 + 16);

    const double meanGapMSecs = 86400000.0 / std::max(1, options.sessionsPerDay);
    qint64 at = options.newest.toMSecsSinceEpoch();
    const QString storage = QStringLiteral("/home/user/.local/share/vorela/sessions/");
    for (qsizetype i = 0; i < options.count; ++i) {
        at -= 1000 + static_cast<qint64>(source.unit() * 2.0 * meanGapMSecs);
        const QDateTime startedAt = QDateTime::fromMSecsSinceEpoch(at, Qt::UTC);
        const App& app = apps[source.below(int(apps.size()))];
        const QUuid id = source.uuid();
        if (source.below(10) < 8) {
            const QString text = source.text(220 + source.below(160));
            const QString folder = storage + id.toString(QUuid::WithoutBraces) + u'/';
            HomeDictationSessionFields f;
            f.id = id;
            f.startedAt = startedAt;
            f.completedAt = startedAt.addMSecs(2000 + source.below(60000));
            f.transcriptionText = text;
            f.transcriptionState = HomeTranscriptionState::available;
            f.targetAppName = app.name;
            f.targetAppBundleId = app.bundleId;
            if (source.below(4) != 0) {
                f.insertionAppName = app.name;
                f.insertionAppBundleId = app.bundleId;
            }
            f.wordCount = HomeStatsCalculator::wordCount(text);
            f.duration = 2.0 + source.unit() * 58.0;
            f.audioFileURL = QUrl::fromLocalFile(folder + QStringLiteral("recording.wav"));
            f.audioChunkURLs = {QUrl::fromLocalFile(folder + QStringLiteral("c0.wav")),
                                QUrl::fromLocalFile(folder + QStringLiteral("c1.wav"))};
            f.logFileURL = QUrl::fromLocalFile(folder + QStringLiteral("session.log"));
            f.usedSTTEngine = QStringLiteral("vorelaCloud");
            history.dictation.append(HomeDictationSession(std::move(f)));
        } else {
            history.listening.append(
                HomeTTSSession(id, startedAt, source.text(3300 + source.below(800)), app.name, app.bundleId));
        }
    }
    return history;
}

} // namespace HomeFlow::testing
