#pragma once
// Everything the welcome film needs that no frame changes: its texts, the measured words and
// glyphs, the reading windows of the three value sentences, the spoken words' curved path with
// its arc-length lookup, the easing and the clock from elapsed to timeline time. Made once, on
// first use (it measures with the UI font, so a GUI application must exist), then read-only.
// Geometry is in points of a 1028 x 170 design canvas (origin top left), times in seconds.

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <set>
#include <vector>

namespace OnboardingFlow::WelcomeValueAnimationTimeline {

inline constexpr qreal canvasWidth = 1028;
inline constexpr qreal canvasHeight = 170;

struct Glyph
{
    QString text;
    qreal offset = 0;
    qreal advance = 0;
};

struct Word
{
    QString text;
    qreal x = 0;
    qreal width = 0;
    bool isFiller = false;
    std::vector<Glyph> glyphs;
};

struct Sentence
{
    QString text;
    std::vector<Word> words;
    qreal width = 0;
};

struct SentenceWindow
{
    double start = 0;
    double intro = 0;
    double read = 0;
    double end = 0;
    friend bool operator==(const SentenceWindow&, const SentenceWindow&) = default;
};

struct Layout
{
    std::vector<Word> spokenWords;
    qreal spokenCycleWidth = 0;
    qreal spokenStartOffset = 0;
    qreal writtenLineWidth = 0;
    int writtenCopies = 0;
    qreal writtenCycleWidth = 0;
    qreal writtenStartOffset = 0;
    qreal writtenSpeed = 0;
    std::vector<Sentence> sentences;
    std::vector<SentenceWindow> windows;
    double readEnd = 0;
    double loopDuration = 0;
};

const QString& spokenText();
// Ends in the five spaces between two copies.
const QString& writtenText();
const QStringList& valueSentences();
const std::set<int>& fillerWordIndices();

inline constexpr QRectF pillRect{462, 81, 110, 44};
inline constexpr QPointF pillCenter{517, 103};
inline constexpr qreal pillMinX = 462;

// The UI font at a size and weight with an absolute letter spacing.
QFont font(qreal pixelSize, QFont::Weight weight, qreal kerning);
// The drawn width, rounded up to hundredths.
qreal measureWidth(const QString& text, const QFont& font);

// The reading windows of sentences of these word counts.
std::vector<SentenceWindow> readingWindows(const std::vector<int>& wordCounts);

const Layout& layout();

namespace SpokenPath {

struct Sample
{
    QPointF point;
    qreal distance = 0;
};

struct Position
{
    QPointF point;
    qreal angle = 0; // radians
};

const std::vector<Sample>& samples();
qreal length();
Position position(qreal distance);

} // namespace SpokenPath

double ease(double x);
double ramp(double x);
// Seconds since the film started to the time on its timeline: a lead-in once, the loop twice,
// then a third pass that stops on its final frame.
double timelineTime(double elapsed);
double finalFrameTime();
double settleDelay();

} // namespace OnboardingFlow::WelcomeValueAnimationTimeline
