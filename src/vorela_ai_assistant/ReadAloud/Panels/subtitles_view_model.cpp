#include "ReadAloud/Panels/subtitles_view_model.h"

#include <QVariantMap>

namespace vorela::readaloud {

void SubtitlesLayoutState::setIsAbovePlayer(bool value)
{
    if (value == m_isAbovePlayer)
        return;
    m_isAbovePlayer = value;
    Q_EMIT isAbovePlayerChanged();
}

void SubtitlesLayoutState::setIsOnLeftSide(bool value)
{
    if (value == m_isOnLeftSide)
        return;
    m_isOnLeftSide = value;
    Q_EMIT isOnLeftSideChanged();
}

SubtitlesViewModel::SubtitlesViewModel(SubtitlesPlaybackSource& audioService, SubtitlesLayoutState& layoutState,
                                       std::function<void()> onClose, QObject* parent)
    : QObject(parent)
    , m_audioService(&audioService)
    , m_layoutState(&layoutState)
    , m_onClose(std::move(onClose))
    , m_lastText(text())
    , m_lastDisplayed(displayedHighlightRange())
{
    connect(m_audioService, &SubtitlesPlaybackSource::currentFullTextChanged, this,
            &SubtitlesViewModel::fullTextChanged);
    connect(m_audioService, &SubtitlesPlaybackSource::currentWordRangeChanged, this,
            &SubtitlesViewModel::wordRangeChanged);
}

QString SubtitlesViewModel::text() const
{
    return m_audioService->currentFullText().value_or(QString());
}

std::optional<TextRange> SubtitlesViewModel::displayedHighlightRange() const
{
    if (const std::optional<TextRange> live = m_audioService->currentWordRange())
        return live;
    if (text() == m_retainedText)
        return m_retainedRange;
    return std::nullopt;
}

QVariant SubtitlesViewModel::displayedHighlightRangeValue() const
{
    const std::optional<TextRange> range = displayedHighlightRange();
    if (!range)
        return {};
    return QVariantMap{{QStringLiteral("location"), QVariant::fromValue<qint64>(range->location)},
                       {QStringLiteral("length"), QVariant::fromValue<qint64>(range->length)}};
}

void SubtitlesViewModel::close()
{
    if (m_onClose)
        m_onClose();
}

void SubtitlesViewModel::fullTextChanged()
{
    const std::optional<QString> value = m_audioService->currentFullText();
    if (!value) {
        m_retainedText.clear();
        m_retainedRange.reset();
    } else if (*value != m_retainedText) {
        m_retainedText = *value;
        m_retainedRange.reset();
    }
    const QString shown = text();
    if (shown != m_lastText) {
        m_lastText = shown;
        Q_EMIT textChanged();
    }
    publishRange();
}

void SubtitlesViewModel::wordRangeChanged()
{
    if (const std::optional<TextRange> range = m_audioService->currentWordRange())
        m_retainedRange = range;
    publishRange();
}

void SubtitlesViewModel::publishRange()
{
    const std::optional<TextRange> range = displayedHighlightRange();
    if (range == m_lastDisplayed)
        return;
    m_lastDisplayed = range;
    Q_EMIT displayedHighlightRangeChanged();
}

} // namespace vorela::readaloud
