// What a connection to the loopback redirect port has sent so far, as the receiver reads it. A
// request waits only while it has no blank line and stays within the limit; only "GET /" with an
// HTTP/1.x request line is the redirect, its target always this machine's root; the answer's
// keys and values, written into a request again as a browser does, read back the same.
#include "OnlineServices/OAuth/loopback_redirect_receiver_p.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <QUrlQuery>

#include <cstdint>

namespace {

using Platform::RedirectRequest;
using Kind = RedirectRequest::Kind;

constexpr qsizetype maxRequestBytes = 1024;

// Qt's percent-decoding turns Unicode's noncharacters into replacement characters, so only text
// without them (and without lone surrogates) can be expected to read back unchanged.
bool plainText(const QString& text)
{
    if (!text.isValidUtf16())
        return false;
    for (const char32_t c : text.toUcs4())
        if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray buffer(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const RedirectRequest request = Platform::readRedirectRequest(buffer, maxRequestBytes);
    const bool ended = buffer.contains("\r\n\r\n");
    if ((request.kind == Kind::incomplete) != (!ended && buffer.size() <= maxRequestBytes))
        fdn::fuzz::failWithBytes("waited on a request that is whole or over the limit, or answered one that is neither",
                                 buffer);
    if ((request.kind == Kind::tooLarge) != (!ended && buffer.size() > maxRequestBytes))
        fdn::fuzz::failWithBytes("refused as too large a request within the limit", buffer);
    if (request.kind != Kind::redirect) {
        if (!request.target.isEmpty())
            fdn::fuzz::failWithBytes("a target for a request that is no redirect", buffer);
        return 0;
    }

    const QByteArray line = buffer.left(buffer.indexOf("\r\n"));
    if (!line.startsWith("GET /") || line.count(' ') != 2 || !line.mid(line.lastIndexOf(' ') + 1).startsWith("HTTP/1."))
        fdn::fuzz::failWithBytes("took a redirect from another request line", buffer);
    const QUrl& target = request.target;
    if (!target.isValid() || target.scheme() != QLatin1String("http") || target.host() != QLatin1String("127.0.0.1")
        || target.port() != -1 || target.path() != QLatin1String("/") || !target.userInfo().isEmpty())
        fdn::fuzz::failWithBytes("a redirect target other than this machine's root", buffer);

    // Written again the way a browser sends it: every key and value percent-encoded.
    const QList<std::pair<QString, QString>> items = QUrlQuery(target).queryItems(QUrl::FullyDecoded);
    QByteArray again = "GET /?";
    for (const auto& [key, value] : items) {
        if (!plainText(key) || !plainText(value))
            return 0;
        if (!again.endsWith('?'))
            again += '&';
        again += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    again += " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const RedirectRequest reread = Platform::readRedirectRequest(again, 64 * 1024);
    if (reread.kind != Kind::redirect)
        fdn::fuzz::failWithBytes("the answer written into a request again is refused", again);
    if (QUrlQuery(reread.target).queryItems(QUrl::FullyDecoded) != items)
        fdn::fuzz::failWithBytes("the answer written into a request again reads back as another", again);
    return 0;
}
