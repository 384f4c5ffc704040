// Word rectangles from the PDF file behind a window: the selection located in a page's text,
// each word's rectangle asked of the page, all carried onto the screen through one anchor word
// whose screen rectangle is known. Pure apart from reading the file; nothing is cached between
// calls. The page space here is Qt PDF's (points, y down), so no flip is needed.
#pragma once

#include "Platform/PdfDocument/pdf_text_document.h"

#include <QHash>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace OverlayHighlightKit::PDFKitBoundsResolver {

using DocumentOpener = std::function<std::unique_ptr<Platform::Pdf::PdfTextDocument>(const QString& path)>;

struct PositionedWord
{
    qsizetype position = 0;
    QString text;
};

struct PageLocation
{
    int page = 0;
    qsizetype start = 0;
};

std::optional<QHash<qsizetype, QRectF>> resolveScreenBounds(const QString& path, const QString& selectionText,
                                                            const std::vector<PositionedWord>& words,
                                                            qsizetype anchorPosition, const QRectF& anchorRect,
                                                            const DocumentOpener& open = {});
std::optional<PageLocation> locateSelection(Platform::Pdf::PdfTextDocument& document, const QString& selectionText,
                                            const std::vector<PositionedWord>& words);
std::optional<qsizetype> tokenRunLocation(const QStringList& tokens, const QString& pageText);

} // namespace OverlayHighlightKit::PDFKitBoundsResolver
