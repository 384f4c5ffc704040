#pragma once
// The report folder of one dictation session, and the file copy behind downloads.

#include "HomeFlow/home_session_records.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <stdexcept>

namespace HomeFlow {

// Whether a source file may be read: it resolves inside the user's storage folder.
using HomeContainmentCheck = std::function<bool(const QString& path)>;

class HomeExportError : public std::runtime_error
{
public:
    explicit HomeExportError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

class HomeReportExporter
{
public:
    // Copies `source` to `destination` through a temporary file beside it, synced and renamed
    // over: whatever was at the destination survives a failed copy, and a link there is replaced,
    // not followed. Only regular files are copied. Throws HomeExportError.
    void replaceItem(const QUrl& destination, const QUrl& source) const;

    // A plain, single file name, or absent.
    static std::optional<QString> safeFileName(const QString& name);

    // Fills `folder` (created with its parents) with "session.log", "recording.wav" and
    // "chunks". A source outside the storage folder counts as missing. Throws HomeExportError
    // when the folder, the log, the recording or the chunks folder fails; chunks that fail are
    // left out.
    void writeReport(const HomeDictationSession& session, const QUrl& folder,
                     const HomeContainmentCheck& isInsideStorage) const;
};

} // namespace HomeFlow
