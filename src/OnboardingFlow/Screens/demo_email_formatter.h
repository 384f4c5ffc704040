#pragma once
// Lays a dictated transcript out as a short e-mail: a greeting line, the body and a sign-off,
// separated by blank lines, when the transcript has them. Pure; any thread.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <utility>

namespace OnboardingFlow {

// The paragraphs joined by "\n\n"; the collapsed transcript when it has fewer than two; empty for
// an empty or blank transcript.
QString formatDemoEmailBody(const QString& transcript);

namespace demo_email {

QString collapseWhitespace(const QString& text);
// Each sentence ends after ".", "!" or "?" (a mark carrying a combining character ends nothing).
QStringList splitSentences(const QString& text);
// The greeting and the rest of `sentence`, when it opens with a greeting and at least two words
// follow it.
std::optional<std::pair<QString, QString>> splitLeadingGreeting(const QString& sentence);
bool isGreetingLine(const QString& line);
bool isSignOffLine(const QString& line);

} // namespace demo_email

// `DemoEmailText.formatBody(transcript)` in QML.
class DemoEmailText : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE static QString formatBody(const QString& transcript) { return formatDemoEmailBody(transcript); }
};

} // namespace OnboardingFlow
