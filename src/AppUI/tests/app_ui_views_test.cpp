#include "AppUI/app_ui_views.h"
#include "AppUI/shared_model_types.h"

#include "Foundation/l10n.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>
#include <gtest/gtest.h>

namespace AppUI {
namespace {

TEST(VoiceAvatarTest, InitialAndColourFollowTheName)
{
    struct Case
    {
        std::optional<QString> name;
        QString initial;
        int index;
    };
    const Case cases[] = {
        {std::nullopt, QStringLiteral("?"), -1},
        {QString(), QString(), -1},
        {QStringLiteral("Anna"), QStringLiteral("A"), 1}, // 65 % 8
        {QStringLiteral("bob"), QStringLiteral("b"), 2}, // 98 % 8, case kept
        {QStringLiteral("Émile"), QStringLiteral("É"), 0}, // outside ASCII: blue
        {QStringLiteral("e\u0301mile"), QStringLiteral("e\u0301"), 5}, // one perceived character
        {QStringLiteral("\U0001F600x"), QStringLiteral("\U0001F600"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(VoiceAvatar::initial(c.name), c.initial);
        EXPECT_EQ(VoiceAvatar::paletteIndex(c.name), c.index);
    }
    EXPECT_EQ(VoiceAvatar::color(std::nullopt), VoiceAvatar::color(QString()));
    EXPECT_NE(VoiceAvatar::color(QStringLiteral("A")), VoiceAvatar::color(QStringLiteral("B")));
}

TEST(RemoteImageTest, OnlyWebAddressesLoad)
{
    struct Case
    {
        const char* url;
        bool loads;
    };
    const Case cases[] = {
        {"https://cdn.example.com/a.png", true},
        {"HTTP://cdn.example.com/a.png", true},
        {"file:///etc/passwd", false},
        {"qrc:/x.png", false},
        {"data:image/png;base64,AAAA", false},
        {"image://appicon/x", false},
        {"/tmp/a.png", false},
        {"a.png", false},
        {"https:///nohost", false},
        {"ftp://example.com/a.png", false},
        {"javascript:alert(1)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(!RemoteImage::safeSource(QUrl(QString::fromUtf8(c.url))).isEmpty(), c.loads);
    }
    EXPECT_TRUE(AppUIViews::remoteImageSource(QVariant()).isEmpty());
}

TEST(ShortcutBadgeTest, ExactModifierTextsAreNamedOthersReadAsWritten)
{
    fdn::l10n::registerStrings(QStringLiteral("AppUI"),
                               {{QStringLiteral("modifierKey.command.right"), QStringLiteral("Right Command")},
                                {QStringLiteral("modifierKey.function"), QStringLiteral("Function")}});
    EXPECT_EQ(ShortcutBadge::accessibilityName(QStringLiteral("\u2318 \u2192")), QStringLiteral("Right Command"));
    EXPECT_EQ(ShortcutBadge::accessibilityName(QStringLiteral("fn")), QStringLiteral("Function"));
    EXPECT_EQ(ShortcutBadge::accessibilityName(QStringLiteral("K")), QStringLiteral("K"));
    // Without the blank it is not a modifier text.
    EXPECT_EQ(ShortcutBadge::accessibilityName(QStringLiteral("\u2318\u2192")), QStringLiteral("\u2318\u2192"));
    EXPECT_EQ(ShortcutBadge::accessibilityName(QStringLiteral("FN")), QStringLiteral("FN"));
}

TEST(EditableTextLimitTest, KeepsWhatFitsOfAnEdit)
{
    struct Case
    {
        const char16_t* replacement;
        int start;
        int length;
        const char16_t* current;
        int limit;
        std::optional<QString> result;
    };
    const Case cases[] = {
        {u"a", 0, 0, u"", 5, std::nullopt},
        {u"uvwxyz", 8, 0, u"abcdefgh", 10, QStringLiteral("uv")},
        {u"uvwxyz", 2, 3, u"abcdefgh", 10, QStringLiteral("uvwxy")},
        {u"x", 10, 0, u"abcdefghij", 10, QString()},
        {u"x", 3, 1, u"abcdefghij", 10, std::nullopt},
        // A replaced range beyond the text frees only the text there is.
        {u"xyz", 0, 50, u"ab", 2, QStringLiteral("xy")},
        // Never half a character: "e + accent" does not fit in one unit of room.
        {u"e\u0301f", 1, 0, u"a", 2, QString()},
        {u"e\u0301f", 1, 0, u"a", 3, QStringLiteral("e\u0301")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.replacement).toStdString());
        EXPECT_EQ(EditableTextLimit::truncatedReplacement(QString::fromUtf16(c.replacement), c.start, c.length,
                                                          QString::fromUtf16(c.current), c.limit),
                  c.result);
    }
}

TEST(EditableTextLimitTest, AnEditKeepsWholeCharactersAndLeavesTheTextAroundIt)
{
    struct Case
    {
        const char* name;
        const char16_t* before;
        const char16_t* after;
        int limit;
        const char16_t* text;
        int cursor;
    };
    const Case cases[] = {
        {"no limit", u"", u"long paste", -1, u"long paste", 10},
        {"fits", u"abc", u"abXc", 5, u"abXc", 3},
        {"a paste cut at the limit", u"abcdefgh", u"abcdefghuvwxyz", 10, u"abcdefghuv", 10},
        {"a selection replaced by what fits of a paste", u"abcdefghij", u"ab0123456fghij", 10, u"ab012fghij", 5},
        // Over the limit from outside: the paste is refused whole and the selection stays.
        {"nothing fits over a selection", u"abcdefghijkl", u"abxyzefghijkl", 10, u"abcdefghijkl", 2},
        // The two emoji share their first code unit: the edit must not start between the halves.
        {"an emoji before a like one", u"abcdefg\U0001F44D", u"abcdefg\U0001F44E\U0001F44D", 10, u"abcdefg\U0001F44D",
         7},
        {"one of two emoji", u"abcdefgh", u"abcdefgh\U0001F44D\U0001F44D", 10, u"abcdefgh\U0001F44D", 10},
        {"a skin tone is part of its emoji", u"abcdefgh", u"abcdefgh\U0001F44D\U0001F3FD", 10, u"abcdefgh", 8},
        {"one of two flags", u"abcdef", u"abcdef\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 10,
         u"abcdef\U0001F1E9\U0001F1EA", 10},
        {"a family is one character", u"abcde", u"abcde\U0001F468\u200D\U0001F469\u200D\U0001F467", 10, u"abcde", 5},
        // An accent typed after a letter joins it; at the limit the letter stays as it was.
        {"an accent at the limit", u"cafe", u"cafe\u0301", 4, u"cafe", 4},
        {"an accent with room", u"cafe", u"cafe\u0301", 5, u"cafe\u0301", 5},
        {"a paste starting with an accent", u"ab", u"ab\u0301xyz", 4, u"ab\u0301x", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EditableTextLimit::Edit edit = EditableTextLimit::limitedEdit(QString::fromUtf16(c.before),
                                                                            QString::fromUtf16(c.after), c.limit);
        EXPECT_EQ(edit.text, QString::fromUtf16(c.text));
        EXPECT_EQ(edit.cursor, c.cursor);
    }
}

TEST(EditableTextLimitTest, ALongPasteKeepsTheLongestRunOfWholeCharactersThatFits)
{
    QString paste;
    while (paste.size() < 3000)
        paste += QString::fromUtf16(u"Caf\u00E9 cr\u00E8me, na\u0131\u0308ve r\u00E9sum\u00E9 \U0001F44D\U0001F3FD "
                                    u"\u0928\u092E\u0938\u094D\u0924\u0947 \U0001F1E9\U0001F1EA \u05E9\u05B8\u05C1"
                                    u"\u05DC\u05D5\u05B9\u05DD \U0001F468\u200D\U0001F469\u200D\U0001F467. ");
    const QString start = QStringLiteral("Notes: ");
    const EditableTextLimit::Edit edit = EditableTextLimit::limitedEdit(start, start + paste, 2000);
    ASSERT_LE(edit.text.size(), 2000);
    ASSERT_EQ(edit.text, start + paste.left(edit.text.size() - start.size()));
    EXPECT_EQ(edit.cursor, edit.text.size());
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, paste);
    characters.setPosition(edit.text.size() - start.size());
    EXPECT_TRUE(characters.isAtBoundary()) << "the cut falls inside a character";
    EXPECT_GT(characters.toNextBoundary() + start.size(), 2000) << "the next character would have fitted";
}

class AppIconHelperTest : public ::testing::Test
{
protected:
    void write(const QString& name, const QByteArray& content)
    {
        QDir(dir.path()).mkpath(QStringLiteral("applications"));
        QFile file(dir.path() + QStringLiteral("/applications/") + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QTemporaryDir dir;
};

TEST_F(AppIconHelperTest, DesktopIdGivesItsIconNameAndNeverAPath)
{
    write(QStringLiteral("org.example.Editor.desktop"), "[Desktop Entry]\nName=Editor\nIcon=org.example.Editor\n");
    write(QStringLiteral("noicon.desktop"), "[Desktop Entry]\nName=None\n");
    const QStringList dirs{QStringLiteral("/nonexistent"), dir.path()};
    EXPECT_EQ(AppIconHelper::iconName(QStringLiteral("org.example.Editor"), dirs),
              QStringLiteral("org.example.Editor"));
    EXPECT_EQ(AppIconHelper::iconName(QStringLiteral("org.example.Editor.desktop"), dirs),
              QStringLiteral("org.example.Editor"));
    EXPECT_EQ(AppIconHelper::iconName(QStringLiteral("noicon"), dirs), std::nullopt);
    EXPECT_EQ(AppIconHelper::iconName(QStringLiteral("not.installed"), dirs), std::nullopt);
    for (const char* hostile : {"../applications/org.example.Editor", "applications/../org.example.Editor",
                                "/etc/passwd", "..", "sub/org.example.Editor", ""}) {
        SCOPED_TRACE(hostile);
        EXPECT_EQ(AppIconHelper::iconName(QString::fromUtf8(hostile), dirs), std::nullopt);
    }
    EXPECT_TRUE(AppIconHelper::icon(std::nullopt).isNull());
}

TEST(AppUIViewsTest, ActivationLabelsAndNavigationLookUpsAreTables)
{
    EXPECT_EQ(AppUIViews::activationLabel(QStringLiteral("doubleTap")), QStringLiteral("Double Tap"));
    EXPECT_EQ(AppUIViews::activationLabel(QStringLiteral("constructor")), QString());
    EXPECT_EQ(AppUIViews::navigationSymbol(QStringLiteral("home")), QStringLiteral("house"));
    EXPECT_EQ(AppUIViews::navigationSymbol(QStringLiteral("toString")), QString());
}

} // namespace
} // namespace AppUI

namespace AppUI {

namespace {

int placeholderCount(const QString& text)
{
    return int(text.count(QStringLiteral("%@")));
}

} // namespace

// Each key the views and sentences look up has an English text with as many insertions as its key.
TEST(StringTableTest, EveryKeyHasATextWithItsPlaceholders)
{
    fdn::l10n::resetForTesting();
    ASSERT_TRUE(loadStringTable());
    const char* const keys[] = {
        "common.clear",
        "common.help",
        "common.selected",
        "common.settings",
        "main.nav.navigatesTo %@",
        "main.sidebar.account",
        "main.sidebar.openQuickSettings",
        "main.shortcuts.pressShortcut",
        "main.shortcuts.recordShortcut",
        "shortcut.conflict.usedByFeature %@ %@ %@",
        "shortcut.conflict.forbidden %@ %@",
        "shortcut.conflict.precedenceBlocked %@ %@",
        "shortcut.conflict.reservedBySystem %@",
        "shortcut.advisory.precedenceWarning %@",
        "update.progress.label",
        "update.progress.indeterminate",
        "update.modal.available",
        "update.modal.failed",
        "update.modal.moveToApplications",
        "update.modal.versionRequired %@",
        "update.modal.available.message",
        "update.modal.failed.message",
        "update.modal.moveToApplications.message",
        "update.modal.whatsNew",
        "update.modal.downloadAndInstall",
        "update.modal.downloading",
        "update.modal.readyToRelaunch",
        "update.modal.moveToApplications.action",
        "update.modal.tryAgain",
        "update.modal.contactSupport",
        "voicePicker.defaultVoice",
        "voicePicker.search",
        "voicePicker.noResults",
        "voicePicker.featured",
        "voicePicker.allVoices",
        "voicePicker.systemVoices",
        "voicePicker.moreLanguages",
        "voicePicker.preview",
    };
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        const QString text = fdn::l10n::string(QStringLiteral("AppUI"), QString::fromLatin1(key));
        EXPECT_NE(text, QString::fromLatin1(key));
        EXPECT_EQ(placeholderCount(text), placeholderCount(QString::fromLatin1(key)));
    }
    // The navigation titles and the modifier names come from their own tables.
    for (MainNavigationItem item : allMainNavigationItems())
        EXPECT_NE(title(item), titleKey(item)) << titleKey(item).toStdString();
    for (const char* key : {"\u2325", "\u2318", "\u21E7", "\u2303", "\u2325 \u2192", "\u2318 \u2192", "\u21E7 \u2192",
                            "\u2303 \u2192", "fn"})
        EXPECT_NE(ShortcutBadge::accessibilityName(QString::fromUtf8(key)), QString::fromUtf8(key)) << key;
    fdn::l10n::resetForTesting();
}

} // namespace AppUI
