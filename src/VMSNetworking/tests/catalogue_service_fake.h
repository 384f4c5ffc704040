#pragma once

// Loopback stand-in of the voice catalogue service: answers the queued replies in order (else
// an empty list) and keeps each request's raw path, where a percent-encoded "/" stays encoded.

#include "OnlineServiceStandIns/loopback_service.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <optional>
#include <vector>

namespace VMSNetworking::testing {

struct CatalogueReply
{
    int status = 200;
    QByteArray body = "[]";
    QByteArray contentType = "application/json";
};

// One part of a multipart/form-data body as the service reads it.
struct ReceivedPart
{
    QString name;
    std::optional<QString> fileName;
    std::optional<QByteArray> contentType;
    QByteArray data;
};

// Splits a body on its boundary; throws std::runtime_error when the body is not well formed
// (missing closing line, part without a disposition, header block without its empty line).
std::vector<ReceivedPart> parseMultipart(const QByteArray& body, const QByteArray& boundary);

class CatalogueServiceFake final : public Platform::ServiceFakes::LoopbackService
{
public:
    CatalogueServiceFake();

    void enqueue(CatalogueReply reply) { m_replies.push_back(std::move(reply)); }
    // Paths as they came over the wire, in request order.
    const std::vector<QString>& rawPaths() const { return m_rawPaths; }

private:
    std::deque<CatalogueReply> m_replies;
    std::vector<QString> m_rawPaths;
};

} // namespace VMSNetworking::testing
