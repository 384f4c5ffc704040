#include "Platform/Updates/update_feed.h"

#include <gtest/gtest.h>

namespace Platform::Updates {
namespace {

const QByteArray signature = QByteArray(64, 's').toBase64();

QByteArray item(const QByteArray& version, const QByteArray& enclosureExtras = {},
                const QByteArray& url = "https://updates.example/v.zip", const QByteArray& extra = {})
{
    return "<item><vorela:version>" + version + "</vorela:version><vorela:shortVersionString>" + version
        + ".0</vorela:shortVersionString>" + extra + "<enclosure url=\"" + url + "\" length=\"1000\" " + enclosureExtras
        + "/></item>";
}

QByteArray feed(const QByteArray& items)
{
    return "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:vorela=\"https://vorela.app/xml/update-feed/1\">"
           "<channel><title>t</title>"
        + items + "</channel></rss>";
}

QByteArray signedItem(const QByteArray& version, const QByteArray& url = "https://updates.example/v.zip",
                      const QByteArray& extra = {})
{
    return item(version, "vorela:edSignature=\"" + signature + "\"", url, extra);
}

TEST(UpdateFeedTest, ReadsEveryFieldOfAnItem)
{
    const ParsedFeed parsed = parseUpdateFeed(
        feed(signedItem("205", "https://updates.example/v.zip",
                        "<vorela:criticalUpdate/><vorela:releaseNote>Faster start</vorela:releaseNote>")));
    ASSERT_EQ(parsed.error, std::nullopt);
    ASSERT_EQ(parsed.items.size(), 1u);
    const UpdateItem& update = parsed.items.front();
    EXPECT_EQ(update.version, QStringLiteral("205"));
    EXPECT_EQ(update.displayVersion, QStringLiteral("205.0"));
    EXPECT_TRUE(update.critical);
    EXPECT_EQ(update.url, QUrl(QStringLiteral("https://updates.example/v.zip")));
    EXPECT_EQ(update.length, 1000);
    EXPECT_EQ(update.signature, QByteArray(64, 's'));
    EXPECT_EQ(update.releaseNotes, QStringList{QStringLiteral("Faster start")});
}

TEST(UpdateFeedTest, HostileDocumentsAreRefusedWhole)
{
    struct Case
    {
        const char* name;
        QByteArray document;
    } cases[] = {
        {"html", "<!DOCTYPE html><html><body>Sign in</body></html>"},
        {"truncated", feed(signedItem("2")).left(120)},
        {"huge", feed(QByteArray(5 * 1024 * 1024, ' '))},
        {"not xml", "\x89PNG\r\n"},
        {"entity expansion",
         "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
         "<rss><channel><title>&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;</title></channel></rss>"},
        {"no channel", "<rss version=\"2.0\"></rss>"},
    };
    for (const Case& c : cases) {
        const ParsedFeed parsed = parseUpdateFeed(c.document);
        EXPECT_NE(parsed.error, std::nullopt) << c.name;
        EXPECT_TRUE(parsed.items.empty()) << c.name;
    }
}

// Otherwise whole feeds, signed items and all: the document type alone refuses them.
TEST(UpdateFeedTest, AFeedThatDeclaresADocumentTypeIsRefused)
{
    const QByteArray whole = feed(signedItem("2"));
    ASSERT_EQ(parseUpdateFeed(whole).items.size(), 1u);
    for (const QByteArray& declaration :
         {QByteArray("<!DOCTYPE rss>"), QByteArray("<!DOCTYPE rss [<!ENTITY build \"2\">]>")}) {
        const ParsedFeed parsed = parseUpdateFeed(
            QByteArray(whole).replace("?><rss", QByteArray("?>" + declaration + "<rss")));
        EXPECT_EQ(parsed.error, QStringLiteral("the feed declares a document type")) << declaration.constData();
        EXPECT_TRUE(parsed.items.empty()) << declaration.constData();
    }
}

TEST(UpdateFeedTest, ItemsWithoutWhatTheUpdateNeedsAreLeftOut)
{
    struct Case
    {
        const char* name;
        QByteArray item;
    } cases[] = {
        {"no signature", item("3")},
        {"short signature", item("3", "vorela:edSignature=\"" + QByteArray(10, 's').toBase64() + "\"")},
        {"plain http to a remote host", signedItem("3", "http://updates.example/v.zip")},
        {"file address", signedItem("3", "file:///etc/passwd")},
        {"no version", signedItem("")},
        {"version with a slash", signedItem("3/../../x")},
        {"version of empty parts", signedItem("..")},
        {"version ending in a dot", signedItem("3.")},
        {"two enclosures",
         signedItem("3", "https://updates.example/v.zip", "<enclosure url=\"https://e/x.zip\" length=\"9\"/>")},
    };
    for (const Case& c : cases) {
        const ParsedFeed parsed = parseUpdateFeed(feed(c.item + signedItem("2")));
        EXPECT_EQ(parsed.error, std::nullopt) << c.name;
        ASSERT_EQ(parsed.items.size(), 1u) << c.name;
        EXPECT_EQ(parsed.items.front().version, QStringLiteral("2")) << c.name;
    }
    // Loopback over plain http is the stand-ins' address.
    EXPECT_EQ(parseUpdateFeed(feed(signedItem("3", "http://127.0.0.1:8080/v.zip"))).items.size(), 1u);
}

TEST(UpdateFeedTest, BuildNumbersCompareByNumberPartByPart)
{
    struct Case
    {
        const char* a;
        const char* b;
        int result;
    } cases[] = {
        {"1.10", "1.9", 1},
        {"2", "2.0", 0},
        {"10", "9", 1},
        {"1.2.3", "1.2.4", -1},
        {"1.2.3", "100", -1},
        // Text, empty parts and numbers too large to read rank below every number.
        {"1.beta", "1.1", -1},
        {"beta", "2", -1},
        {"..", "100", -1},
        {"99999999999999999999999", "1", -1},
        {"alpha", "beta", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compareBuildNumbers(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.result)
            << c.a << " " << c.b;
}

TEST(UpdateFeedTest, TheNewestBuildAboveTheRunningOneWinsAndASkippedOneIsPassedOver)
{
    const ParsedFeed parsed = parseUpdateFeed(feed(signedItem("99") + signedItem("120") + signedItem("110")));
    EXPECT_EQ(newestUpdate(parsed.items, QStringLiteral("100"))->version, QStringLiteral("120"));
    EXPECT_EQ(newestUpdate(parsed.items, QStringLiteral("100"), QStringLiteral("120"))->version, QStringLiteral("110"));
    EXPECT_EQ(newestUpdate(parsed.items, QStringLiteral("120")), std::nullopt);
}

} // namespace
} // namespace Platform::Updates
