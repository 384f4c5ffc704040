#pragma once
// The rewrite as an inline diff: the revised text with inserted words marked and, when asked,
// removed words kept in place and struck through. The runs go into a QTextDocument through a
// cursor, one character format each, so no markup of the user or the service is ever parsed.
// Main thread only (the one-entry memo is unsynchronised).

#include "GrammarPolishKit/grammar_polish_diff.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QTextDocument;

namespace vorela::grammarpolish {

using GrammarPolishKit::GrammarPolishDiffSegmentKind;

namespace GrammarPolishInlineDiff {

struct StyledRun
{
    GrammarPolishDiffSegmentKind kind = GrammarPolishDiffSegmentKind::unchanged;
    QString text;
    friend bool operator==(const StyledRun&, const StyledRun&) = default;
};

// One segment's runs: white space around a changed word stays unmarked; a changed segment of
// white space only is one unchanged run.
QList<StyledRun> makeRuns(GrammarPolishDiffSegmentKind kind, const QString& text);

// The runs of the whole diff in order, empty segments and (without `showsDeletions`) deleted ones
// left out, neighbours of one kind merged. The last call is remembered: the same arguments again
// cost a comparison.
QList<StyledRun> runs(const QString& original, const QString& revised, bool showsDeletions);
// How many times runs() computed a diff (memo misses), for tests.
int computations();

struct RunStyle
{
    QFont font; // the family; sizes and weights are the diff's own
    QColor primary;
    QColor secondary;
    QColor inserted;
    // The plain body: regular weight instead of medium.
    bool plain = false;
};
// Replaces the document's content with the runs, line spacing 2.
void fill(QTextDocument& document, const QList<StyledRun>& runs, const RunStyle& style);

} // namespace GrammarPolishInlineDiff

// Keeps a TextEdit's document filled with the inline diff of its inputs and the colours of the
// shared appearance; with `plain`, the revised text alone, regular weight, primary at 0.9 (the
// translate body), so both bodies get the same line spacing.
class GrammarPolishDiffDocument : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY inputsChanged)
    Q_PROPERTY(QString original READ original WRITE setOriginal NOTIFY inputsChanged)
    Q_PROPERTY(QString revised READ revised WRITE setRevised NOTIFY inputsChanged)
    Q_PROPERTY(bool showsDeletions READ showsDeletions WRITE setShowsDeletions NOTIFY inputsChanged)
    Q_PROPERTY(bool plain READ plain WRITE setPlain NOTIFY inputsChanged)
    // The design kit's appearance name ("light" until bound).
    Q_PROPERTY(QString appearance READ appearance WRITE setAppearance NOTIFY inputsChanged)
    Q_PROPERTY(int runCount READ runCount NOTIFY filled)

public:
    explicit GrammarPolishDiffDocument(QObject* parent = nullptr);

    QQuickTextDocument* document() const { return m_document; }
    void setDocument(QQuickTextDocument* document);
    QString original() const { return m_original; }
    void setOriginal(const QString& text);
    QString revised() const { return m_revised; }
    void setRevised(const QString& text);
    bool showsDeletions() const { return m_showsDeletions; }
    void setShowsDeletions(bool shows);
    bool plain() const { return m_plain; }
    void setPlain(bool plain);
    QString appearance() const { return m_appearance; }
    void setAppearance(const QString& name);
    int runCount() const { return static_cast<int>(m_runs.size()); }

Q_SIGNALS:
    void inputsChanged();
    void filled();

private:
    void refill();

    QPointer<QQuickTextDocument> m_document;
    QString m_original;
    QString m_appearance;
    QString m_revised;
    bool m_showsDeletions = true;
    bool m_plain = false;
    QList<GrammarPolishInlineDiff::StyledRun> m_runs;
};

} // namespace vorela::grammarpolish
