// Any bytes as the update feed, after a first line naming the running build. The feed is refused
// with its items dropped, or it keeps only items with every field within bounds; the order of
// builds is the same seen from either side, and the update chosen is newer than the running
// build and not older than any other item that is.
#include "Platform/Updates/update_feed.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <cstdint>

using namespace Platform::Updates;

namespace {

[[noreturn]] void fail(const char* what, const QString& detail)
{
    fdn::fuzz::fail(what, detail);
}

void checkOrder(const QString& a, const QString& b)
{
    if (compareBuildNumbers(a, a) != 0)
        fail("a build differs from itself", a);
    const int forward = compareBuildNumbers(a, b);
    if (forward < -1 || forward > 1 || compareBuildNumbers(b, a) != -forward)
        fail("two builds compare differently from either side", a + QStringLiteral(" / ") + b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype newline = input.indexOf('\n');
    const QString current = QString::fromUtf8(input.left(std::max<qsizetype>(newline, 0)));
    const QByteArray document = input.mid(newline + 1);

    const FeedLimits limits{4096, 8};
    const ParsedFeed feed = parseUpdateFeed(document, limits);
    if (feed.error && !feed.items.empty())
        fail("a refused feed keeps items", *feed.error);
    if (int(feed.items.size()) > limits.maxItems)
        fail("more items than the bound", QString::number(feed.items.size()));
    for (const UpdateItem& item : feed.items) {
        if (item.version.isEmpty() || item.version.size() > 64)
            fail("an item's build is empty or too long", item.version);
        if (item.displayVersion.isEmpty() || item.displayVersion.size() > 256)
            fail("an item's version is empty or too long", item.displayVersion);
        if (item.signature.size() != 64)
            fail("an item's signature is not 64 bytes", item.version);
        if (item.length <= 0 || item.length > qint64(4) * 1024 * 1024 * 1024)
            fail("an item's length is out of bounds", QString::number(item.length));
        if (!item.url.isValid() || !isAllowedUpdateURL(item.url))
            fail("an item's address is not allowed", item.url.toString());
        if (item.releaseNotes.size() > 50)
            fail("too many release notes", item.version);
        for (const QString& note : item.releaseNotes)
            if (note.isEmpty() || note.size() > 500)
                fail("a release note is empty or too long", note);
        checkOrder(item.version, current);
        for (const UpdateItem& other : feed.items)
            checkOrder(item.version, other.version);
    }
    const std::optional<UpdateItem> newest = newestUpdate(feed.items, current);
    for (const UpdateItem& item : feed.items) {
        const bool newer = compareBuildNumbers(item.version, current) > 0;
        if (newer && !newest)
            fail("a newer build is not offered", item.version);
        if (newer && compareBuildNumbers(item.version, newest->version) > 0)
            fail("a newer build than the one offered is passed over", item.version);
    }
    if (newest && compareBuildNumbers(newest->version, current) <= 0)
        fail("the build offered is not newer than the running one", newest->version);
    return 0;
}
