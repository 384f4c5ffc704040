// Any bytes as the edge trace page the handshake probe reads (only a page of UTF-8 is read), and
// as the address it is asked at. The page's lines give keys without '=' and values without a
// line break, and the pairs written again one a line read back as the same pairs; the trace
// address, when there is one, is the page's path on a web address without query or fragment.
#include "Dictation/Recognition/VoiceTyping/handshake_diagnostics.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <QStringDecoder>

#include <cstdint>

using namespace vorela;

namespace {

bool hasLineBreak(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\n' || u == '\r' || u == '\v' || u == '\f' || u == 0x85 || u == 0x2028 || u == 0x2029)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fdn::fuzz::decodeText(data, size);
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString page = strict(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const QMap<QString, QString> trace = strict.hasError() ? QMap<QString, QString>() : parseEdgeTrace(page);
    QString written;
    for (auto it = trace.cbegin(); it != trace.cend(); ++it) {
        if (it.key().contains(QLatin1Char('=')))
            fdn::fuzz::fail("a key holds '='", it.key());
        if (hasLineBreak(it.key()) || hasLineBreak(it.value()))
            fdn::fuzz::fail("a pair holds a line break", it.key() + QLatin1Char('=') + it.value());
        written += it.key() + QLatin1Char('=') + it.value() + QLatin1Char('\n');
    }
    if (parseEdgeTrace(written) != trace)
        fdn::fuzz::fail("the pairs written again read back as others", written);

    if (const std::optional<QUrl> url = edgeTraceURL(text)) {
        if (url->scheme() != QLatin1String("https") && url->scheme() != QLatin1String("http"))
            fdn::fuzz::fail("the trace address is not a web address", url->toString());
        if (url->path() != QLatin1String("/cdn-cgi/trace") || url->hasQuery() || url->hasFragment())
            fdn::fuzz::fail("the trace address is not the page alone", url->toString());
    }
    return 0;
}
