#include "catalogue_service_fake.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>

#include <stdexcept>

namespace VMSNetworking::testing {

namespace {

// The quoted value of `key` in a Content-Disposition line, or nothing.
std::optional<QString> dispositionValue(const QByteArray& line, const QByteArray& key)
{
    const QByteArray marker = key + "=\"";
    qsizetype start = line.indexOf(QByteArray("; " + marker));
    if (start < 0)
        return std::nullopt;
    start += marker.size() + 2;
    const qsizetype end = line.indexOf('"', start);
    if (end < 0)
        throw std::runtime_error("unterminated disposition value");
    return QString::fromUtf8(line.mid(start, end - start));
}

} // namespace

std::vector<ReceivedPart> parseMultipart(const QByteArray& body, const QByteArray& boundary)
{
    const QByteArray delimiter = "--" + boundary;
    const QByteArray closing = delimiter + "--\r\n";
    if (!body.endsWith(closing))
        throw std::runtime_error("no closing boundary line");
    std::vector<ReceivedPart> parts;
    qsizetype position = 0;
    while (true) {
        if (body.mid(position, closing.size()) == closing && position + closing.size() == body.size())
            return parts;
        if (body.mid(position, delimiter.size() + 2) != QByteArray(delimiter + "\r\n"))
            throw std::runtime_error("part does not start with the boundary");
        position += delimiter.size() + 2;
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", position);
        if (headersEnd < 0)
            throw std::runtime_error("headers without their empty line");
        ReceivedPart part;
        bool named = false;
        for (const QByteArray& line : body.mid(position, headersEnd - position).split('\n')) {
            const QByteArray header = line.endsWith('\r') ? line.chopped(1) : line;
            if (header.startsWith("Content-Disposition: form-data; name=\"")) {
                part.name = dispositionValue(header, "name").value_or(QString());
                part.fileName = dispositionValue(header, "filename");
                named = true;
            } else if (header.startsWith("Content-Type: ")) {
                part.contentType = header.mid(14);
            }
        }
        if (!named)
            throw std::runtime_error("part without a disposition");
        position = headersEnd + 4;
        const qsizetype next = body.indexOf(QByteArray("\r\n" + delimiter), position);
        if (next < 0)
            throw std::runtime_error("part without an end");
        part.data = body.mid(position, next - position);
        parts.push_back(std::move(part));
        position = next + 2;
    }
}

CatalogueServiceFake::CatalogueServiceFake()
{
    // Every path reaches one handler: a route with an argument would answer 404 to an encoded "/".
    server().setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        record(request);
        m_rawPaths.push_back(request.url().path(QUrl::FullyEncoded));
        CatalogueReply reply;
        if (!m_replies.empty()) {
            reply = std::move(m_replies.front());
            m_replies.pop_front();
        }
        responder.write(reply.body, reply.contentType, static_cast<QHttpServerResponder::StatusCode>(reply.status));
    });
}

} // namespace VMSNetworking::testing
