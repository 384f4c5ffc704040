// Removes credentials, addresses, paths and identifiers from log text and caps its length.
#pragma once

#include "Foundation/log.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>

#include <map>
#include <vector>

namespace LoggingSupport::LogMessageScrubber {

// One rewrite rule. A template is plain text in which "$1" stands for the first capture group.
struct Replacement
{
    QRegularExpression regex;
    QString templateText;
};

// Length cap in user-perceived characters (grapheme clusters).
inline constexpr int maxLength = 512;
// U+2026 followed by "[truncated]".
const QString& truncationSuffix();
// Values under these keys are never scrubbed (top level only).
const QSet<QString>& preservedMetadataKeys();
// The rules, in the order they are applied. Built once, shared by all threads.
const std::vector<Replacement>& replacements();

QString scrub(const QString& message);
std::map<QString, QString> scrubMetadata(const std::map<QString, QString>& metadata);
// The same where the text stands: text that needs no change is left alone, not even copied.
void scrubInPlace(QString& text);
void scrubMetadataInPlace(std::map<QString, QString>& metadata);
fdn::LogMetadata scrubMetadata(const fdn::LogMetadata& metadata);
fdn::LogMetadataValue scrubValue(const fdn::LogMetadataValue& value);

} // namespace LoggingSupport::LogMessageScrubber
