#include "OverlayHighlightKit/highlight_geometry.h"

namespace OverlayHighlightKit::geometry_detail {

QJsonArray pairOf(double a, double b)
{
    return QJsonArray{a, b};
}

QJsonArray pairFrom(const QJsonValue& value)
{
    if (!value.isArray())
        fdn::json_detail::throwTypeMismatch("Array", value);
    const QJsonArray array = value.toArray();
    if (array.size() != 2)
        throw fdn::DecodingError(fdn::DecodingError::Kind::dataCorrupted,
                                 QStringLiteral("Expected a pair of two values, found %1").arg(array.size()));
    return array;
}

double decodePairMember(const QJsonValue& value, int index)
{
    if (!value.isDouble())
        throw fdn::DecodingError(fdn::DecodingError::Kind::typeMismatch, QStringLiteral("Expected a number"),
                                 {QString::number(index)});
    return value.toDouble();
}

} // namespace OverlayHighlightKit::geometry_detail
