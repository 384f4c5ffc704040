#pragma once
// The custom instruction field's placeholder: example instructions typed letter by letter
// (48 ms each), held 1.05 s, erased (24 ms each), then the next example after 180 ms. It runs
// only while `running` (the view on screen) and writes nothing once stopped or gone. Counts are
// user-perceived characters. Main thread only.

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace vorela::grammarpolish {

struct TypingState
{
    enum class Phase { typing, erasing };
    Phase phase = Phase::typing;
    int visible = 0; // characters shown
    friend bool operator==(const TypingState&, const TypingState&) = default;
};

struct TypingStep
{
    TypingState next;
    int delayMs = 0; // before `next` is shown
    bool nextExample = false; // `next` starts the following example
};

// The step after `state` for an example of `length` characters (at least 1).
TypingStep nextTypingStep(TypingState state, int length);

class GrammarPolishTypingPlaceholder : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList examples READ examples WRITE setExamples NOTIFY examplesChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(QString visibleText READ visibleText NOTIFY visibleTextChanged)
    Q_PROPERTY(int exampleIndex READ exampleIndex NOTIFY visibleTextChanged)

public:
    explicit GrammarPolishTypingPlaceholder(QObject* parent = nullptr);

    QStringList examples() const { return m_examples; }
    // No examples, or an empty one, is refused with a warning and nothing runs.
    void setExamples(const QStringList& examples);
    bool running() const { return m_running; }
    void setRunning(bool running);
    QString visibleText() const { return m_visibleText; }
    int exampleIndex() const { return m_index; }
    int visibleCount() const { return m_state.visible; }

Q_SIGNALS:
    void examplesChanged();
    void runningChanged();
    void visibleTextChanged();

private:
    void restart();
    void advance();
    void fire();
    void apply(const TypingStep& step);
    void show();
    int currentLength() const;

    QStringList m_examples;
    bool m_running = false;
    int m_index = 0;
    TypingState m_state;
    TypingStep m_pending;
    QString m_visibleText;
    QTimer m_timer;
};

} // namespace vorela::grammarpolish
