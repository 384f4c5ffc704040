#pragma once

// How the object storage stand-in takes an upload's multipart body apart: internal to the
// stand-ins, shared with their fuzz target.

#include <QByteArray>
#include <QList>

namespace Platform::ServiceFakes {

struct MultipartPart
{
    QByteArray contentType;
    QByteArray body;
};

// The parts of `body` between the boundaries that `contentType` names; none without a boundary.
QList<MultipartPart> multipartParts(const QByteArray& contentType, const QByteArray& body);

} // namespace Platform::ServiceFakes
