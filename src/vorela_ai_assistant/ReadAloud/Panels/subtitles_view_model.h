#pragma once
// What the subtitles card shows: the playback's whole text and the range of the spoken word,
// keeping the last word highlighted while the playback reports none for the same text; and
// where the card stands beside the mini player. Main thread only.

#include "ReadAloud/Panels/subtitle_text_item.h"

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vorela::readaloud {

// The subtitles' view of the playback service: its current text and spoken word, with change
// signals.
class SubtitlesPlaybackSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Nothing when no playback has a text.
    virtual std::optional<QString> currentFullText() const = 0;
    // The spoken word's range in currentFullText(), in UTF-16 units; nothing without one.
    virtual std::optional<TextRange> currentWordRange() const = 0;

Q_SIGNALS:
    void currentFullTextChanged();
    void currentWordRangeChanged();
};

// Placement flags written by the player window manager whenever it places the subtitles.
class SubtitlesLayoutState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the player window manager")
    Q_PROPERTY(bool isAbovePlayer READ isAbovePlayer WRITE setIsAbovePlayer NOTIFY isAbovePlayerChanged)
    Q_PROPERTY(bool isOnLeftSide READ isOnLeftSide WRITE setIsOnLeftSide NOTIFY isOnLeftSideChanged)

public:
    using QObject::QObject;

    bool isAbovePlayer() const { return m_isAbovePlayer; }
    void setIsAbovePlayer(bool value);
    bool isOnLeftSide() const { return m_isOnLeftSide; }
    void setIsOnLeftSide(bool value);

Q_SIGNALS:
    void isAbovePlayerChanged();
    void isOnLeftSideChanged();

private:
    bool m_isAbovePlayer = false;
    bool m_isOnLeftSide = false;
};

class SubtitlesViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the player window manager")
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(QVariant displayedHighlightRange READ displayedHighlightRangeValue NOTIFY displayedHighlightRangeChanged)
    Q_PROPERTY(SubtitlesLayoutState* layoutState READ layoutState CONSTANT)

public:
    SubtitlesViewModel(SubtitlesPlaybackSource& audioService, SubtitlesLayoutState& layoutState,
                       std::function<void()> onClose, QObject* parent = nullptr);

    QString text() const;
    std::optional<TextRange> displayedHighlightRange() const;
    QVariant displayedHighlightRangeValue() const;
    SubtitlesLayoutState* layoutState() const { return m_layoutState; }

    QString retainedText() const { return m_retainedText; }
    std::optional<TextRange> retainedRange() const { return m_retainedRange; }

    // The close button.
    Q_INVOKABLE void close();

Q_SIGNALS:
    void textChanged();
    void displayedHighlightRangeChanged();

private:
    void fullTextChanged();
    void wordRangeChanged();
    void publishRange();

    SubtitlesPlaybackSource* m_audioService;
    SubtitlesLayoutState* m_layoutState;
    std::function<void()> m_onClose;
    QString m_retainedText;
    std::optional<TextRange> m_retainedRange;
    QString m_lastText;
    std::optional<TextRange> m_lastDisplayed;
};

} // namespace vorela::readaloud
