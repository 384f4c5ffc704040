#pragma once
// Children left to right in lines that wrap at the width, like words: `spacing` between two
// neighbours of a line, `lineSpacing` between lines. Children keep their implicit size (never
// shrunk or split: a wider one stands on a line of its own); lines are left-aligned and each
// child sits at its line's top. Nothing is cached between passes.

#include <QPointF>
#include <QQuickItem>
#include <QRectF>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace OnboardingFlow {

namespace FlowPacking {

struct Row
{
    std::vector<int> indices;
    qreal width = 0; // children plus the spacings between them
    qreal height = 0; // the tallest child
    friend bool operator==(const Row&, const Row&) = default;
};

std::vector<Row> computeRows(const std::vector<QSizeF>& sizes, qreal maxWidth, qreal spacing);
// No proposed width (or an infinite one): one line. A finite proposal is claimed whole.
QSizeF sizeThatFits(const std::vector<QSizeF>& sizes, std::optional<qreal> proposedWidth, qreal spacing,
                    qreal lineSpacing);
// The top-left corner of each child, by index; the bounds' width decides the lines.
std::vector<QPointF> placeSubviews(const std::vector<QSizeF>& sizes, const QRectF& bounds, qreal spacing,
                                   qreal lineSpacing);

} // namespace FlowPacking

class FlowLayout : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)
    Q_PROPERTY(qreal lineSpacing READ lineSpacing WRITE setLineSpacing NOTIFY lineSpacingChanged)

public:
    explicit FlowLayout(QQuickItem* parent = nullptr);

    qreal spacing() const { return m_spacing; }
    void setSpacing(qreal value);
    qreal lineSpacing() const { return m_lineSpacing; }
    void setLineSpacing(qreal value);

Q_SIGNALS:
    void spacingChanged();
    void lineSpacingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void updatePolish() override;

private:
    std::vector<QQuickItem*> laidOutChildren() const;
    void watch(QQuickItem* child);

    qreal m_spacing = 8;
    qreal m_lineSpacing = 8;
};

} // namespace OnboardingFlow
