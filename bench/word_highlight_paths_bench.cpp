// The word highlight's two slow paths, warm, off the desktop: the text-recognition path on a
// window of 1000 x 700 pixels (crop, recognition, anchoring, mapping of a 60-word selection)
// and the PDF bounds of a 60-word selection (the file opened, the page's text searched, each
// word's boxes asked).
#include "OverlayHighlightKit/ax_bridge.h"
#include "OverlayHighlightKit/pdf_bounds_resolver.h"
#include "OverlayHighlightKit/tests/fixture_tree.h"

#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include "word_highlight_vocabulary.h"

#include <benchmark/benchmark.h>

namespace {

using namespace OverlayHighlightKit;

const QStringList& vocabulary = bench::wordHighlightVocabulary();

// Lines of `perLine` words drawn from the vocabulary.
QStringList textLines(int lines, int perLine)
{
    QStringList out;
    for (int l = 0; l < lines; ++l) {
        QStringList words;
        for (int w = 0; w < perLine; ++w)
            words.append(vocabulary[(l * 7 + w * 3 + l / 3) % vocabulary.size()]);
        out.append(words.join(u' '));
    }
    return out;
}

// 60 words: five lines of twelve from the middle of the window.
QString selectionOf(const QStringList& lines, int first)
{
    return lines.mid(first, 5).join(u' ');
}

QImage windowPicture(const QStringList& lines)
{
    QImage picture(1000, 700, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(15);
        painter.setFont(font);
        painter.setPen(QColor(29, 28, 29));
        for (int i = 0; i < lines.size(); ++i)
            painter.drawText(QPointF(16, 28 + 30.0 * i), lines[i]);
    }
    return picture;
}

void recognitionPath(benchmark::State& state)
{
    const QStringList lines = textLines(22, 12);
    const QImage picture = windowPicture(lines);
    auto tree = std::make_shared<testing::FixtureTree>(4242);
    const AXElementRef application = tree->add();
    const AXElementRef window = tree->add(application);
    tree->setApplication(application);
    tree->setElement(application, u"AXFocusedWindow"_qs, window);
    tree->setFrame(window, {0, 0, 1000, 700});
    AXBridgeEnvironment environment;
    environment.reader = tree;
    environment.isTrusted = [] { return true; };
    environment.runningProcesses = [](const QString&) { return std::vector<qint32>{4242}; };
    QTemporaryDir folder;
    environment.captureFolder = folder.path();
    auto bridge = AXBridge::make(std::make_shared<SlackTarget>(), environment);
    bridge->selectedTextOverride = selectionOf(lines, 12);
    bridge->screenshotProvider = [picture] { return std::optional<QImage>(picture); };
    OverlayHighlightKitWarmup::warmUp(false, true);
    qint64 located = 0;
    for (auto _ : state) {
        const std::vector<WordInfo> words = bridge->extractWordsWithOCR();
        located = qint64(words.size());
        benchmark::DoNotOptimize(words);
    }
    // An honest figure only when the path found the selection.
    if (located < 55)
        state.SkipWithError("the selection was not located on the picture");
    state.counters["words_located"] = double(located);
}
BENCHMARK(recognitionPath)->Unit(benchmark::kMillisecond)->Iterations(10);

// The recognizer's share of the path: the same picture, recognised alone.
void recognitionAlone(benchmark::State& state)
{
    const QImage picture = windowPicture(textLines(22, 12));
    Platform::TextRecognition::TextRecognizer recognizer({}, {}, Platform::TextRecognition::RecognitionMode::literal);
    recognizer.warmUp();
    for (auto _ : state) {
        auto outcome = recognizer.recognize(picture);
        benchmark::DoNotOptimize(outcome);
    }
}
BENCHMARK(recognitionAlone)->Unit(benchmark::kMillisecond)->Iterations(10);

void pdfBounds(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("document.pdf"));
    const QStringList lines = textLines(30, 12);
    {
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(72);
        QPainter painter(&writer);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(10);
        painter.setFont(font);
        for (int i = 0; i < lines.size(); ++i)
            painter.drawText(QPointF(40, 60 + 18.0 * i), lines[i]);
    }
    const QString selection = selectionOf(lines, 14);
    std::vector<PDFKitBoundsResolver::PositionedWord> words;
    for (const QString& word : selection.split(u' '))
        words.push_back({qsizetype(words.size()), word});
    qsizetype resolved = 0;
    for (auto _ : state) {
        const auto rects = PDFKitBoundsResolver::resolveScreenBounds(path, selection, words, 0,
                                                                     QRectF(100, 300, 50, 14));
        resolved = rects ? rects->size() : 0;
        benchmark::DoNotOptimize(rects);
    }
    if (resolved != qsizetype(words.size()))
        state.SkipWithError("not every selected word was found in the page");
    state.counters["words_resolved"] = double(resolved);
}
BENCHMARK(pdfBounds)->Unit(benchmark::kMillisecond);

} // namespace
