#include "Platform/PdfDocument/pdf_text_document.h"

#include <QFileInfo>
#include <QPdfDocument>
#include <QPdfSelection>

#include <map>

namespace Platform::Pdf {

namespace {

class QtPdfTextDocument final : public PdfTextDocument
{
public:
    explicit QtPdfTextDocument(std::unique_ptr<QPdfDocument> document) : m_document(std::move(document)) {}

    int pageCount() const override { return m_document->pageCount(); }
    QString pageText(int page) override
    {
        if (page < 0 || page >= pageCount())
            return {};
        // Read once per page: a selection's words are asked of the same page again and again.
        auto found = m_texts.find(page);
        if (found == m_texts.end())
            found = m_texts.emplace(page, m_document->getAllText(page).text()).first;
        return found->second;
    }
    QSizeF pageSize(int page) override { return m_document->pagePointSize(page); }
    std::optional<QRectF> rangeBounds(int page, qsizetype start, qsizetype length) override
    {
        if (page < 0 || page >= pageCount() || start < 0 || length <= 0)
            return std::nullopt;
        const QPdfSelection selection = m_document->getSelectionAtIndex(page, static_cast<int>(start),
                                                                        static_cast<int>(length));
        if (!selection.isValid())
            return std::nullopt;
        const QRectF bounds = selection.boundingRectangle();
        if (bounds.width() <= 0 || bounds.height() <= 0)
            return std::nullopt;
        return bounds;
    }

private:
    std::unique_ptr<QPdfDocument> m_document;
    std::map<int, QString> m_texts;
};

void fail(PdfOpenFailure* failure, PdfOpenFailure reason)
{
    if (failure)
        *failure = reason;
}

} // namespace

std::unique_ptr<PdfTextDocument> openPdfTextDocument(const QString& path, qint64 maxBytes, PdfOpenFailure* failure)
{
    if (path.isEmpty() || !QFileInfo(path).isAbsolute()) {
        fail(failure, PdfOpenFailure::notLocal);
        return nullptr;
    }
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) {
        fail(failure, PdfOpenFailure::notRegularFile);
        return nullptr;
    }
    if (info.size() > maxBytes) {
        fail(failure, PdfOpenFailure::tooLarge);
        return nullptr;
    }
    auto document = std::make_unique<QPdfDocument>();
    // load() opens the file read-only and parses it before returning.
    const QPdfDocument::Error error = document->load(path);
    switch (error) {
    case QPdfDocument::Error::None:
        break;
    case QPdfDocument::Error::IncorrectPassword:
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        fail(failure, PdfOpenFailure::encrypted);
        return nullptr;
    case QPdfDocument::Error::FileNotFound:
    case QPdfDocument::Error::DataNotYetAvailable:
        fail(failure, PdfOpenFailure::unreadable);
        return nullptr;
    default:
        fail(failure, PdfOpenFailure::malformed);
        return nullptr;
    }
    if (document->pageCount() <= 0) {
        fail(failure, PdfOpenFailure::malformed);
        return nullptr;
    }
    return std::make_unique<QtPdfTextDocument>(std::move(document));
}

} // namespace Platform::Pdf
