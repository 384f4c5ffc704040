#include "GrammarPolish/grammar_polish_typing_placeholder.h"

#include "GrammarPolishKit/grammar_polish_clusters.h"

#include <QLoggingCategory>

namespace vorela::grammarpolish {

namespace {

Q_LOGGING_CATEGORY(placeholderLog, "vorela.grammarpolish.placeholder")

constexpr int typeMs = 48;
constexpr int holdMs = 1050;
constexpr int eraseMs = 24;
constexpr int pauseMs = 180;

} // namespace

TypingStep nextTypingStep(TypingState state, int length)
{
    using Phase = TypingState::Phase;
    if (state.phase == Phase::typing) {
        if (state.visible < length)
            return {{Phase::typing, state.visible + 1}, state.visible == 0 ? 0 : typeMs, false};
        // The whole example stays, then the first erase step writes it once more.
        return {{Phase::erasing, length}, typeMs + holdMs, false};
    }
    if (state.visible > 0)
        return {{Phase::erasing, state.visible - 1}, eraseMs, false};
    return {{Phase::typing, 0}, eraseMs + pauseMs, true};
}

GrammarPolishTypingPlaceholder::GrammarPolishTypingPlaceholder(QObject* parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &GrammarPolishTypingPlaceholder::fire);
}

void GrammarPolishTypingPlaceholder::setExamples(const QStringList& examples)
{
    if (examples == m_examples)
        return;
    if (examples.isEmpty() || examples.contains(QString())) {
        qCWarning(placeholderLog) << "refused: the placeholder needs at least one example and no empty one";
        m_examples.clear();
    } else {
        m_examples = examples;
    }
    m_index = 0;
    Q_EMIT examplesChanged();
    restart();
}

void GrammarPolishTypingPlaceholder::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    Q_EMIT runningChanged();
    restart();
}

int GrammarPolishTypingPlaceholder::currentLength() const
{
    return static_cast<int>(GrammarPolishKit::Clusters::boundaries(m_examples.at(m_index)).size() - 1);
}

void GrammarPolishTypingPlaceholder::restart()
{
    m_timer.stop();
    m_state = {};
    if (!m_running || m_examples.isEmpty()) {
        show();
        return;
    }
    // Every new run starts from an empty text at the kept example; the first letter at once.
    m_index %= static_cast<int>(m_examples.size());
    show();
    advance();
}

void GrammarPolishTypingPlaceholder::advance()
{
    for (;;) {
        if (!m_running || m_examples.isEmpty())
            return;
        const TypingStep step = nextTypingStep(m_state, currentLength());
        if (step.delayMs > 0) {
            m_pending = step;
            m_timer.start(step.delayMs);
            return;
        }
        apply(step);
    }
}

void GrammarPolishTypingPlaceholder::fire()
{
    if (!m_running || m_examples.isEmpty())
        return;
    apply(m_pending);
    advance();
}

void GrammarPolishTypingPlaceholder::apply(const TypingStep& step)
{
    if (step.nextExample)
        m_index = (m_index + 1) % static_cast<int>(m_examples.size());
    m_state = step.next;
    show();
}

void GrammarPolishTypingPlaceholder::show()
{
    QString text;
    if (!m_examples.isEmpty() && m_state.visible > 0) {
        const QString& example = m_examples.at(m_index);
        const QList<qsizetype> bounds = GrammarPolishKit::Clusters::boundaries(example);
        text = example.left(bounds.at(std::min<qsizetype>(m_state.visible, bounds.size() - 1)));
    }
    if (text == m_visibleText)
        return;
    m_visibleText = text;
    Q_EMIT visibleTextChanged();
}

} // namespace vorela::grammarpolish
