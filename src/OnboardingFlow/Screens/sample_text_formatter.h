#pragma once
// Gives every paragraph of a QML TextEdit's document a fixed gap between its lines, which
// TextEdit has no property for. Apply again after the text changes. Main thread.

#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QtQml/qqmlregistration.h>

namespace OnboardingFlow {

class SampleTextFormatter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    // Points between the lines of a paragraph.
    Q_PROPERTY(qreal lineSpacing READ lineSpacing WRITE setLineSpacing NOTIFY lineSpacingChanged)

public:
    using QObject::QObject;

    QQuickTextDocument* document() const { return m_document; }
    void setDocument(QQuickTextDocument* document);
    qreal lineSpacing() const { return m_lineSpacing; }
    void setLineSpacing(qreal spacing);

    Q_INVOKABLE void apply();

Q_SIGNALS:
    void documentChanged();
    void lineSpacingChanged();

private:
    QPointer<QQuickTextDocument> m_document;
    qreal m_lineSpacing = 0;
};

} // namespace OnboardingFlow
