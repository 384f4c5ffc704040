#include "ReadAloud/Panels/subtitles_view_model.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace vorela::readaloud {
namespace {

// The playback as the subtitles see it: a text and a word that tests set.
class FakePlaybackSource final : public SubtitlesPlaybackSource
{
public:
    std::optional<QString> currentFullText() const override { return m_text; }
    std::optional<TextRange> currentWordRange() const override { return m_word; }

    void setText(std::optional<QString> text)
    {
        if (text == m_text)
            return;
        m_text = std::move(text);
        Q_EMIT currentFullTextChanged();
    }
    void setWord(std::optional<TextRange> word)
    {
        if (word == m_word)
            return;
        m_word = word;
        Q_EMIT currentWordRangeChanged();
    }

private:
    std::optional<QString> m_text;
    std::optional<TextRange> m_word;
};

class SubtitlesViewModelTest : public ::testing::Test
{
protected:
    FakePlaybackSource audio;
    SubtitlesLayoutState layout;
    int closes = 0;
    std::unique_ptr<SubtitlesViewModel> model = std::make_unique<SubtitlesViewModel>(audio, layout,
                                                                                     [this] { ++closes; });

    const QString first = QStringLiteral("first text read aloud");
    const QString second = QStringLiteral("second text");
};

TEST_F(SubtitlesViewModelTest, TheLastWordStaysHighlightedWhileTheTextIsUnchanged)
{
    audio.setText(first);
    audio.setWord(TextRange{6, 4});
    EXPECT_EQ(model->displayedHighlightRange(), (TextRange{6, 4}));
    audio.setWord(std::nullopt);
    EXPECT_EQ(model->displayedHighlightRange(), (TextRange{6, 4}));
    EXPECT_EQ(model->text(), first);
}

TEST_F(SubtitlesViewModelTest, ANewTextNeverShowsTheOldRange)
{
    audio.setText(first);
    audio.setWord(TextRange{6, 4});
    audio.setWord(std::nullopt);
    audio.setText(second);
    EXPECT_EQ(model->displayedHighlightRange(), std::nullopt);
    EXPECT_EQ(model->retainedText(), second);
    EXPECT_EQ(model->retainedRange(), std::nullopt);
}

TEST_F(SubtitlesViewModelTest, NoTextClearsEverything)
{
    audio.setText(first);
    audio.setWord(TextRange{0, 5});
    audio.setWord(std::nullopt);
    QSignalSpy textChanges(model.get(), &SubtitlesViewModel::textChanged);
    audio.setText(std::nullopt);
    EXPECT_EQ(model->text(), QString());
    EXPECT_EQ(model->displayedHighlightRange(), std::nullopt);
    EXPECT_EQ(model->retainedText(), QString());
    EXPECT_EQ(textChanges.count(), 1);
}

TEST_F(SubtitlesViewModelTest, TheSameTextAgainKeepsTheRetainedRange)
{
    audio.setText(first);
    audio.setWord(TextRange{6, 4});
    audio.setWord(std::nullopt);
    // The service reports the same string again (a replay): the observer sees no new value.
    audio.setText(std::nullopt);
    audio.setText(first);
    EXPECT_EQ(model->displayedHighlightRange(), std::nullopt) << "a nil text in between clears it";

    audio.setWord(TextRange{0, 5});
    audio.setWord(std::nullopt);
    Q_EMIT audio.currentFullTextChanged();
    EXPECT_EQ(model->displayedHighlightRange(), (TextRange{0, 5}));
}

TEST(SubtitlesViewModelStartTest, AViewMadeDuringAPlaybackKeepsNothingUntilTheTextChanges)
{
    FakePlaybackSource audio;
    SubtitlesLayoutState layout;
    audio.setText(QStringLiteral("already playing"));
    audio.setWord(TextRange{0, 7});
    SubtitlesViewModel model(audio, layout, {});
    EXPECT_EQ(model.displayedHighlightRange(), (TextRange{0, 7}));
    audio.setWord(TextRange{8, 7});
    audio.setWord(std::nullopt);
    EXPECT_EQ(model.displayedHighlightRange(), std::nullopt);
}

TEST_F(SubtitlesViewModelTest, RangeChangesAreSignalledOnlyWhenTheShownRangeChanges)
{
    QSignalSpy changes(model.get(), &SubtitlesViewModel::displayedHighlightRangeChanged);
    audio.setText(first);
    audio.setWord(TextRange{0, 5});
    audio.setWord(std::nullopt); // still shows {0, 5}
    audio.setWord(TextRange{6, 4});
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(model->displayedHighlightRangeValue().toMap().value(QStringLiteral("location")).toLongLong(), 6);
}

TEST_F(SubtitlesViewModelTest, CloseCallsTheManager)
{
    model->close();
    EXPECT_EQ(closes, 1);
}

TEST(SubtitlesLayoutStateTest, NotifiesOnlyRealChanges)
{
    SubtitlesLayoutState state;
    QSignalSpy above(&state, &SubtitlesLayoutState::isAbovePlayerChanged);
    state.setIsAbovePlayer(false);
    state.setIsAbovePlayer(true);
    state.setIsAbovePlayer(true);
    EXPECT_EQ(above.count(), 1);
}

} // namespace
} // namespace vorela::readaloud
