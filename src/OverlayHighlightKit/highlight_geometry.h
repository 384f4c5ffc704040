// Rectangles, points and sizes as the mapping records and the replay snapshot store them: a
// rectangle is [[x, y], [width, height]], a point [x, y], a size [width, height]. Screen points,
// origin top left, y down (X11 root space).
#pragma once

#include "Foundation/json.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace OverlayHighlightKit::geometry_detail {
double decodePairMember(const QJsonValue& value, int index);
QJsonArray pairOf(double a, double b);
QJsonArray pairFrom(const QJsonValue& value);
} // namespace OverlayHighlightKit::geometry_detail

namespace fdn {

template<>
struct JsonCoding<QPointF>
{
    static QJsonValue encode(const QPointF& p, const JsonEncoder&)
    {
        return OverlayHighlightKit::geometry_detail::pairOf(p.x(), p.y());
    }
    static QPointF decode(const QJsonValue& v, const JsonDecoder&)
    {
        const QJsonArray pair = OverlayHighlightKit::geometry_detail::pairFrom(v);
        return {OverlayHighlightKit::geometry_detail::decodePairMember(pair[0], 0),
                OverlayHighlightKit::geometry_detail::decodePairMember(pair[1], 1)};
    }
};

template<>
struct JsonCoding<QSizeF>
{
    static QJsonValue encode(const QSizeF& s, const JsonEncoder&)
    {
        return OverlayHighlightKit::geometry_detail::pairOf(s.width(), s.height());
    }
    static QSizeF decode(const QJsonValue& v, const JsonDecoder&)
    {
        const QJsonArray pair = OverlayHighlightKit::geometry_detail::pairFrom(v);
        return {OverlayHighlightKit::geometry_detail::decodePairMember(pair[0], 0),
                OverlayHighlightKit::geometry_detail::decodePairMember(pair[1], 1)};
    }
};

template<>
struct JsonCoding<QRectF>
{
    static QJsonValue encode(const QRectF& r, const JsonEncoder& e)
    {
        return QJsonArray{JsonCoding<QPointF>::encode(r.topLeft(), e), JsonCoding<QSizeF>::encode(r.size(), e)};
    }
    static QRectF decode(const QJsonValue& v, const JsonDecoder& d)
    {
        const QJsonArray pair = OverlayHighlightKit::geometry_detail::pairFrom(v);
        QPointF origin;
        QSizeF size;
        try {
            origin = JsonCoding<QPointF>::decode(pair[0], d);
        } catch (const DecodingError& error) {
            throw error.prependingPath(QStringLiteral("0"));
        }
        try {
            size = JsonCoding<QSizeF>::decode(pair[1], d);
        } catch (const DecodingError& error) {
            throw error.prependingPath(QStringLiteral("1"));
        }
        return {origin, size};
    }
};

} // namespace fdn
