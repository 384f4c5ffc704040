#include "HomeFlow/home_list_items.h"
#include "HomeFlow/tests/home_test_support.h"

#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

#include <cmath>

using namespace HomeFlow;
using namespace HomeFlow::tests;

namespace {

HomeListItem item(const HomeDictationSession& s)
{
    return HomeListItem::session(s, QStringLiteral("9:05 AM"), s.idText());
}

HomeListItem item(const HomeTTSSession& s)
{
    return HomeListItem::ttsSession(s, QStringLiteral("9:06 AM"), s.idText());
}

HomeListItem header(const QString& dayKey)
{
    return HomeListItem::header(dayKey, QStringLiteral("label ") + dayKey, false);
}

int graphemes(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    while (finder.toNextBoundary() > 0)
        ++n;
    return n;
}

} // namespace

TEST(HomeListItem, Ids)
{
    const auto d = dictation(1, utc(2024, 1, 1));
    EXPECT_EQ(header("2024-1-1").id(), QStringLiteral("h-2024-1-1"));
    EXPECT_EQ(HomeListItem::activeDictation({}).id(), QStringLiteral("active-dictation"));
    EXPECT_EQ(item(d).id(), d.idText());
    EXPECT_EQ(item(listening(2, utc(2024, 1, 1))).id(), QStringLiteral("tts-00000000-0000-4000-8000-000000000002"));
    EXPECT_NE(header("2024-1-1"), HomeListItem::header("2024-1-1", "other", false));
}

TEST(HomeRowKey, DayOrdinals)
{
    const struct
    {
        const char* key;
        std::int32_t ordinal; // 0: the hashed fallback
    } cases[] = {
        {"2024-3-5", 20240305},   {"2024-03-05", 20240305}, {"+2024-+3-05", 20240305}, {"0-1-1", 101},
        {"9999-12-31", 99991231}, {"2024-2-31", 20240231},  {"2024-13-5", 0},          {"2024-3", 0},
        {"2024--3-5", 0},         {"2024-3-x", 0},          {"10000-1-1", 0},          {"-1-1-1", 0},
        {"2024-0-5", 0},          {"2024-3-32", 0},         {"99999999999-1-1", 0},    {"", 0},
    };
    for (const auto& c : cases) {
        const std::int32_t ordinal = HomeRowKey::dayOrdinal(QString::fromLatin1(c.key));
        if (c.ordinal)
            EXPECT_EQ(ordinal, c.ordinal) << c.key;
        else
            EXPECT_LT(ordinal, 0) << c.key;
    }
    EXPECT_EQ(HomeRowKey::dayOrdinal(u""), -2128831035);
    // FNV-1a of "a" with the top bit set.
    EXPECT_EQ(HomeRowKey::dayOrdinal(u"a"), static_cast<std::int32_t>(0xe40c292cu | 0x80000000u));
    EXPECT_EQ(HomeRowKey::dayOrdinal(u"12000-1-1"), HomeRowKey::dayOrdinal(u"12000-1-1"));
}

TEST(HomeRowKey, EqualityAndHash)
{
    EXPECT_EQ(HomeRowKey::dictation(uuidOf(1)), HomeRowKey::dictation(uuidOf(1)));
    EXPECT_NE(HomeRowKey::dictation(uuidOf(1)), HomeRowKey::tts(uuidOf(1)));
    EXPECT_NE(HomeRowKey::header(1), HomeRowKey::header(2));
    EXPECT_EQ(qHash(HomeRowKey::tts(uuidOf(3))), qHash(HomeRowKey::tts(uuidOf(3))));
}

TEST(HomeRowDisplayMakeRows, EmptyListGivesNoRows)
{
    const auto rows = HomeRowDisplay::makeRows({});
    EXPECT_TRUE(rows.keys.isEmpty());
    EXPECT_TRUE(rows.displays.isEmpty());
}

TEST(HomeRowDisplayMakeRows, SessionsBeforeTheFirstHeaderMakeNoRows)
{
    const auto a = dictation(1, utc(2024, 1, 1, 13));
    const auto b = dictation(2, utc(2024, 1, 1, 12));
    const auto c = listening(3, utc(2024, 1, 1, 11));
    const auto rows = HomeRowDisplay::makeRows({item(a), header("2024-1-1"), item(b), item(c)});
    ASSERT_EQ(
        rows.keys,
        (QList<HomeRowKey>{HomeRowKey::header(20240101), HomeRowKey::dictation(b.id()), HomeRowKey::tts(c.id())}));
    EXPECT_EQ(rows.displays.size(), 3);
    const auto& rb = rows.displays[HomeRowKey::dictation(b.id())];
    const auto& rc = rows.displays[HomeRowKey::tts(c.id())];
    EXPECT_TRUE(rb.isFirstInDay);
    EXPECT_FALSE(rb.isLastInDay);
    EXPECT_FALSE(rc.isFirstInDay);
    EXPECT_TRUE(rc.isLastInDay);
    EXPECT_EQ(rb.dayKey, "2024-1-1");
    EXPECT_EQ(rc.dayKey, "2024-1-1");
    const auto& h = rows.displays[HomeRowKey::header(20240101)];
    EXPECT_EQ(h.itemId, "h-2024-1-1");
    EXPECT_EQ(h.content, HomeRowDisplay::Content(HomeRowHeaderContent{"label 2024-1-1", false}));
    EXPECT_FALSE(h.isFirstInDay || h.isLastInDay || h.hasAudio || h.hasTranscriptText);
    EXPECT_TRUE(h.formattedTime.isEmpty());
}

TEST(HomeRowDisplayMakeRows, DayEdges)
{
    const auto a = dictation(1, utc(2024, 1, 2, 13));
    const auto b = dictation(2, utc(2024, 1, 2, 12));
    const auto single = dictation(3, utc(2024, 1, 1, 12));

    // The live card makes no row and does not end the day.
    auto rows = HomeRowDisplay::makeRows(
        {header("2024-1-2"), item(a), HomeListItem::activeDictation({}), item(b), header("2024-1-1"), item(single)});
    EXPECT_EQ(rows.keys.size(), 5);
    EXPECT_TRUE(rows.displays[HomeRowKey::dictation(a.id())].isFirstInDay);
    EXPECT_TRUE(rows.displays[HomeRowKey::dictation(b.id())].isLastInDay);
    EXPECT_TRUE(rows.displays[HomeRowKey::dictation(single.id())].isFirstInDay);
    EXPECT_TRUE(rows.displays[HomeRowKey::dictation(single.id())].isLastInDay);

    // A duplicate that was the day's last leaves the day without a last row.
    rows = HomeRowDisplay::makeRows({header("2024-1-2"), item(a), item(b), item(a)});
    EXPECT_EQ(rows.keys.size(), 3);
    EXPECT_FALSE(rows.displays[HomeRowKey::dictation(a.id())].isLastInDay);
    EXPECT_FALSE(rows.displays[HomeRowKey::dictation(b.id())].isLastInDay);

    // Two headers of one day: one header row, every session a row of that day.
    rows = HomeRowDisplay::makeRows({header("2024-1-2"), item(a), header("2024-01-02"), item(b)});
    EXPECT_EQ(rows.keys,
              (QList<HomeRowKey>{HomeRowKey::header(20240102), HomeRowKey::dictation(a.id()),
                                 HomeRowKey::dictation(b.id())}));
    EXPECT_EQ(rows.displays[HomeRowKey::header(20240102)].dayKey, "2024-1-2");
    EXPECT_EQ(rows.displays[HomeRowKey::dictation(b.id())].dayKey, "2024-01-02");
    EXPECT_TRUE(rows.displays[HomeRowKey::dictation(b.id())].isFirstInDay);
}

TEST(HomeRowDisplayMakeRows, SessionRowFields)
{
    HomeDictationSessionFields f;
    f.id = uuidOf(1);
    f.startedAt = utc(2024, 1, 1);
    f.transcriptionText = QStringLiteral("   ");
    f.insertionAppName = QStringLiteral("Notes");
    f.targetAppName = QStringLiteral("Mail");
    f.targetAppBundleId = QStringLiteral("org.example.mail");
    f.audioChunkURLs = {QUrl::fromLocalFile("/s/c0.wav")};
    const HomeDictationSession blank(f);
    const auto tts = listening(2, utc(2024, 1, 1), QStringLiteral("  "));
    const auto rows = HomeRowDisplay::makeRows({header("2024-1-1"), item(blank), item(tts)});

    const auto& d = rows.displays[HomeRowKey::dictation(blank.id())];
    EXPECT_FALSE(d.hasTranscriptText);
    EXPECT_EQ(d.collapsedTranscriptPrefix, "   ");
    EXPECT_EQ(d.displayAppName, QStringLiteral("Notes"));
    EXPECT_FALSE(d.displayAppBundleId);
    EXPECT_FALSE(d.hasAudio || d.hasLog || d.hasSessionReport);
    EXPECT_TRUE(d.canRetryTranscript);
    EXPECT_EQ(d.formattedTime, "9:05 AM");
    EXPECT_EQ(d.itemId, blank.idText());
    EXPECT_FALSE(d.collapsedHeight);
    EXPECT_EQ(d.content, HomeRowDisplay::Content(blank));

    const auto& t = rows.displays[HomeRowKey::tts(tts.id())];
    EXPECT_TRUE(t.hasTranscriptText);
    EXPECT_FALSE(t.canRetryTranscript || t.hasAudio);
    EXPECT_EQ(t.itemId, tts.idText());

    f.transcriptionText.reset();
    f.audioFileURL = QUrl::fromLocalFile("/s/recording.wav");
    const HomeDictationSession noText(f);
    const auto noTextRows = HomeRowDisplay::makeRows({header("2024-1-1"), item(noText)});
    const auto n = noTextRows.displays[HomeRowKey::dictation(f.id)];
    EXPECT_TRUE(n.collapsedTranscriptPrefix.isEmpty());
    EXPECT_TRUE(n.hasAudio && n.hasSessionReport);
    EXPECT_FALSE(n.hasLog);

    // A finished dictation keeps its whole recording alone: Retry reads that.
    f.audioChunkURLs.clear();
    const HomeDictationSession recordingOnly(f);
    EXPECT_TRUE(HomeRowDisplay::makeRows({header("2024-1-1"), item(recordingOnly)})
                    .displays[HomeRowKey::dictation(f.id)]
                    .canRetryTranscript);
    f.audioFileURL.reset();
    const HomeDictationSession noAudio(f);
    EXPECT_FALSE(HomeRowDisplay::makeRows({header("2024-1-1"), item(noAudio)})
                     .displays[HomeRowKey::dictation(f.id)]
                     .canRetryTranscript);
}

TEST(HomeRowDisplayMakeRows, PrefixCountsGraphemes)
{
    const QString family = QString::fromUtf8("👨‍👩‍👧‍👦");
    const QString exact = QString(1199, u'a') + family;
    QString over = QString(1199, u'b') + QString::fromUtf8("e\u0301") + family;
    const auto a = dictation(1, utc(2024, 1, 1), exact);
    const auto b = listening(2, utc(2024, 1, 1), over);
    const auto rows = HomeRowDisplay::makeRows({header("2024-1-1"), item(a), item(b)});
    EXPECT_EQ(rows.displays[HomeRowKey::dictation(a.id())].collapsedTranscriptPrefix, exact);
    const QString cut = rows.displays[HomeRowKey::tts(b.id())].collapsedTranscriptPrefix;
    EXPECT_EQ(cut, QString(1199, u'b') + QString::fromUtf8("e\u0301"));
    EXPECT_EQ(graphemes(cut), 1200);

    // Clusters of many code units: the cut still falls after the 1,200th.
    QString stacked;
    for (int i = 0; i < 1300; ++i)
        stacked.append(QStringLiteral("a\u0301\u0302\u0303\u0304"));
    const auto s = dictation(3, utc(2024, 1, 1), stacked);
    const QString stackedCut = HomeRowDisplay::makeRows({header("2024-1-1"), item(s)})
                                   .displays[HomeRowKey::dictation(s.id())]
                                   .collapsedTranscriptPrefix;
    EXPECT_EQ(stackedCut, stacked.left(1200 * 5));
}

namespace {

HomeDictationSession withDuration(const HomeDictationSession& s, double duration)
{
    HomeDictationSessionFields f;
    f.id = s.id();
    f.startedAt = s.startedAt();
    f.transcriptionText = s.transcriptionText();
    f.duration = duration;
    return HomeDictationSession(f);
}

} // namespace

// Rebuilding over the rows shown before gives exactly the rows of a fresh build, and tells
// whether they differ from those shown.
TEST(HomeRowDisplayMakeRows, OverShownRowsEqualsAFreshBuild)
{
    const auto a = dictation(1, utc(2024, 1, 2, 13));
    const auto b = dictation(2, utc(2024, 1, 2, 12));
    const auto c = listening(3, utc(2024, 1, 2, 11));
    const auto older = dictation(4, utc(2024, 1, 1, 12));
    const auto nan = withDuration(dictation(5, utc(2024, 1, 1, 11)), std::nan(""));
    const QList<HomeListItem> day = {header("2024-1-2"), item(a), item(b), item(c)};
    struct Case
    {
        const char* what;
        QList<HomeListItem> before;
        QList<HomeListItem> after;
        bool changed;
    };
    const QList<Case> cases = {
        {"the same items", day, day, false},
        {"a next page: the day's last row moves on", {header("2024-1-2"), item(a), item(b)}, day, true},
        {"a new day", day, day + QList<HomeListItem>{header("2024-1-1"), item(older)}, true},
        {"a deletion", day, {header("2024-1-2"), item(a), item(c)}, true},
        {"everything deleted", day, {}, true},
        {"an equal record in storage of its own",
         day,
         {header("2024-1-2"), item(a.withTranscriptionState(a.transcriptionState())), item(b), item(c)},
         false},
        {"a changed record",
         day,
         {header("2024-1-2"), item(a.withTranscriptionState(HomeTranscriptionState::failed)), item(b), item(c)},
         true},
        {"another time text",
         day,
         {header("2024-1-2"), HomeListItem::session(a, QStringLiteral("13:00"), a.idText()), item(b), item(c)},
         true},
        {"a duplicate inside the day", day, {header("2024-1-2"), item(a), item(b), item(a), item(c)}, false},
        {"a duplicate ending the day", day, {header("2024-1-2"), item(a), item(b), item(c), item(a)}, true},
        {"a NaN duration never equals itself", {header("2024-1-1"), item(nan)}, {header("2024-1-1"), item(nan)}, true},
    };
    for (const Case& test : cases) {
        const auto shown = HomeRowDisplay::makeRows(test.before);
        const auto fresh = HomeRowDisplay::makeRows(test.after);
        bool changed = !test.changed;
        const auto rows = HomeRowDisplay::makeRows(test.after, shown.displays, changed);
        EXPECT_EQ(rows.keys, fresh.keys) << test.what;
        EXPECT_EQ(rows.displays.size(), fresh.displays.size()) << test.what;
        for (const auto& key : fresh.keys) {
            const auto& row = rows.displays[key];
            const auto& expected = fresh.displays[key];
            const bool nanRow = std::holds_alternative<HomeDictationSession>(expected.content)
                && std::get<HomeDictationSession>(expected.content).id() == nan.id();
            EXPECT_TRUE(nanRow ? row.itemId == expected.itemId && row.dayKey == expected.dayKey : row == expected)
                << test.what;
        }
        EXPECT_EQ(changed, test.changed) << test.what;
    }
}

TEST(HomeRowDisplayMakeRows, OverShownRowsKeepsTheTextsOfUnchangedRows)
{
    const auto a = dictation(1, utc(2024, 1, 2, 13));
    const auto b = dictation(2, utc(2024, 1, 2, 12));
    const auto older = dictation(3, utc(2024, 1, 1, 12));
    auto shown = HomeRowDisplay::makeRows({header("2024-1-2"), item(a), item(b)}).displays;
    const QString keptPrefix = shown[HomeRowKey::dictation(a.id())].collapsedTranscriptPrefix;
    // A height the view measured is no part of a made row.
    shown[HomeRowKey::dictation(b.id())].collapsedHeight = 40.0;

    bool changed = false;
    const auto rows = HomeRowDisplay::makeRows({header("2024-1-2"), item(a), item(b), header("2024-1-1"), item(older)},
                                               std::move(shown), changed);
    EXPECT_TRUE(changed);
    const auto& ra = rows.displays[HomeRowKey::dictation(a.id())];
    EXPECT_EQ(ra.collapsedTranscriptPrefix.constData(), keptPrefix.constData());
    EXPECT_FALSE(rows.displays[HomeRowKey::dictation(b.id())].collapsedHeight);
    EXPECT_TRUE(rows.displays[HomeRowKey::dictation(b.id())].isLastInDay);
    EXPECT_TRUE(rows.displays[HomeRowKey::dictation(older.id())].isFirstInDay);
}
