#include "OnboardingFlow/Screens/sample_text_formatter.h"

#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace OnboardingFlow {

void SampleTextFormatter::setDocument(QQuickTextDocument* document)
{
    if (m_document == document)
        return;
    m_document = document;
    Q_EMIT documentChanged();
    apply();
}

void SampleTextFormatter::setLineSpacing(qreal spacing)
{
    if (qFuzzyCompare(m_lineSpacing, spacing))
        return;
    m_lineSpacing = spacing;
    Q_EMIT lineSpacingChanged();
    apply();
}

void SampleTextFormatter::apply()
{
    QTextDocument* document = m_document ? m_document->textDocument() : nullptr;
    if (!document)
        return;
    QTextBlockFormat format;
    format.setLineHeight(m_lineSpacing, QTextBlockFormat::LineDistanceHeight);
    // Block by block: a cursor that moves would ask for a layout the view may not have yet.
    // A change of the document tells the view its text changed, which applies again: only blocks
    // without the gap are touched, so that ends.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat current = block.blockFormat();
        if (current.lineHeightType() == QTextBlockFormat::LineDistanceHeight
            && qFuzzyCompare(current.lineHeight(), m_lineSpacing))
            continue;
        QTextCursor(block).mergeBlockFormat(format);
    }
}

} // namespace OnboardingFlow
