// The text of a PDF file's pages and where a range of it lies on its page, read with Qt PDF.
// Only local regular files no larger than a cap are opened, read-only; a malformed or
// encrypted file opens as nothing. Page space: points, origin at the page's top left, y down.
// A document is used on one thread at a time.
#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

namespace Platform::Pdf {

class PdfTextDocument
{
public:
    virtual ~PdfTextDocument() = default;
    virtual int pageCount() const = 0;
    // Offsets into it are the ones rangeBounds takes (UTF-16 units).
    virtual QString pageText(int page) = 0;
    virtual QSizeF pageSize(int page) = 0;
    // The bounding rectangle of the text at [start, start + length) on the page.
    virtual std::optional<QRectF> rangeBounds(int page, qsizetype start, qsizetype length) = 0;
};

enum class PdfOpenFailure { notLocal, notRegularFile, tooLarge, unreadable, malformed, encrypted };

inline constexpr qint64 defaultMaxPdfBytes = 128LL * 1024 * 1024;

std::unique_ptr<PdfTextDocument> openPdfTextDocument(const QString& path, qint64 maxBytes = defaultMaxPdfBytes,
                                                     PdfOpenFailure* failure = nullptr);

} // namespace Platform::Pdf
