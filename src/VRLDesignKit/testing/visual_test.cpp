#include "VRLDesignKit/testing/visual_test.h"

#include "VRLDesignKit/engine_appearance.h"
#include "VRLDesignKit/engine_clock.h"
#include "VRLDesignKit/testing/stepped_animation_driver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>

namespace VisualTesting {

bool canRun()
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        return true;
    if (qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
        ADD_FAILURE() << "no DISPLAY inside scripts/headless-desktop";
    return false;
}

namespace {

std::unique_ptr<QQuickView> loadInView(std::unique_ptr<QQuickView> view, const QByteArray& qml, QSize size)
{
    // A QML warning (a failed binding, an unknown name) is a test failure.
    QObject::connect(view->engine(), &QQmlEngine::warnings, view.get(), [](const QList<QQmlError>& warnings) {
        for (const QQmlError& warning : warnings)
            ADD_FAILURE() << "QML: " << warning.toString().toStdString();
    });
    auto* component = new QQmlComponent(view->engine(), view.get());
    component->setData(qml, QUrl(QStringLiteral("qrc:/vorela-visual-test/Snippet.qml")));
    if (!component->isReady()) {
        ADD_FAILURE() << component->errorString().toStdString();
        return nullptr;
    }
    QObject* root = component->create();
    if (!root) {
        ADD_FAILURE() << component->errorString().toStdString();
        return nullptr;
    }
    view->setContent(component->url(), component, root);
    view->setColor(Qt::transparent);
    if (size.isValid()) {
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(size);
    } else {
        view->setResizeMode(QQuickView::SizeViewToRootObject);
    }
    view->setFlag(Qt::FramelessWindowHint);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get())) {
        ADD_FAILURE() << "the view was never exposed";
        return nullptr;
    }
    settle(*view);
    return view;
}

} // namespace

std::unique_ptr<QQuickView> loadSnippet(const QByteArray& qml, QSize size)
{
    return loadInView(std::make_unique<QQuickView>(), qml, size);
}

std::unique_ptr<QQuickView> loadSnippet(VRLDesignKit::Appearance& appearance, const QByteArray& qml, QSize size)
{
    auto view = std::make_unique<QQuickView>();
    VRLDesignKit::setEngineAppearance(*view->engine(), appearance);
    return loadInView(std::move(view), qml, size);
}

std::unique_ptr<QQuickView> loadSnippet(VRLDesignKit::Appearance& appearance, fdn::Clock& clock, const QByteArray& qml,
                                        QSize size)
{
    auto view = std::make_unique<QQuickView>();
    VRLDesignKit::setEngineAppearance(*view->engine(), appearance);
    VRLDesignKit::setEngineClock(*view->engine(), clock);
    return loadInView(std::move(view), qml, size);
}

void advanceAnimations(int ms)
{
    SteppedAnimationDriver& driver = SteppedAnimationDriver::instance();
    for (int done = 0; done < ms; done += 16) {
        driver.step(std::min(16, ms - done));
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
}

void settle(QQuickView& view)
{
    advanceAnimations(5000);
    QSignalSpy swapped(&view, &QQuickWindow::frameSwapped);
    view.update();
    swapped.wait(200);
}

QImage grab(QQuickView& view, const QQuickItem* item)
{
    QImage image = view.grabWindow().convertToFormat(QImage::Format_ARGB32);
    if (!item)
        return image;
    const qreal dpr = view.effectiveDevicePixelRatio();
    const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QRect pixels(qRound(scene.x() * dpr), qRound(scene.y() * dpr), qRound(scene.width() * dpr),
                       qRound(scene.height() * dpr));
    return image.copy(pixels.intersected(image.rect()));
}

Comparison compareImages(const QImage& actualIn, const QImage& expectedIn)
{
    Comparison result;
    const QImage actual = actualIn.convertToFormat(QImage::Format_ARGB32);
    const QImage expected = expectedIn.convertToFormat(QImage::Format_ARGB32);
    result.sizeMatches = actual.size() == expected.size();
    result.totalPixels = qsizetype(actual.width()) * actual.height();
    if (!result.sizeMatches) {
        result.differingPixels = result.totalPixels;
        return result;
    }
    result.diff = QImage(actual.size(), QImage::Format_ARGB32);
    for (int y = 0; y < actual.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
        const auto* e = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
        auto* d = reinterpret_cast<QRgb*>(result.diff.scanLine(y));
        for (int x = 0; x < actual.width(); ++x) {
            const bool differs = std::abs(qRed(a[x]) - qRed(e[x])) > channelTolerance
                || std::abs(qGreen(a[x]) - qGreen(e[x])) > channelTolerance
                || std::abs(qBlue(a[x]) - qBlue(e[x])) > channelTolerance
                || std::abs(qAlpha(a[x]) - qAlpha(e[x])) > channelTolerance;
            if (differs) {
                ++result.differingPixels;
                d[x] = qRgba(255, 0, 0, 255);
            } else {
                const int grey = 192 + qGray(e[x]) / 4;
                d[x] = qRgba(grey, grey, grey, 255);
            }
        }
    }
    return result;
}

::testing::AssertionResult matchesReference(const QImage& actual, const QString& name, const QString& referenceDir,
                                            const QString& outputDir)
{
    const QString reference = referenceDir + QLatin1Char('/') + name + QStringLiteral(".png");
    if (actual.isNull())
        return ::testing::AssertionFailure() << "nothing was grabbed for " << name.toStdString();
    if (qEnvironmentVariable("VORELA_UPDATE_REFERENCES") == QLatin1String("1")) {
        QDir().mkpath(referenceDir);
        if (!actual.save(reference))
            return ::testing::AssertionFailure() << "cannot write " << reference.toStdString();
        return ::testing::AssertionSuccess() << "rewrote " << reference.toStdString();
    }
    QDir().mkpath(outputDir);
    const QString actualPath = outputDir + QLatin1Char('/') + name + QStringLiteral(".actual.png");
    const QImage expected(reference);
    if (expected.isNull()) {
        actual.save(actualPath);
        return ::testing::AssertionFailure()
            << "no reference " << reference.toStdString() << " (actual: " << actualPath.toStdString()
            << "; VORELA_UPDATE_REFERENCES=1 writes it)";
    }
    const Comparison comparison = compareImages(actual, expected);
    if (comparison.sizeMatches
        && double(comparison.differingPixels) <= pixelShareTolerance * double(comparison.totalPixels)) {
        return ::testing::AssertionSuccess();
    }
    actual.save(actualPath);
    const QString diffPath = outputDir + QLatin1Char('/') + name + QStringLiteral(".diff.png");
    auto failure = ::testing::AssertionFailure();
    if (!comparison.sizeMatches) {
        failure << name.toStdString() << ": size " << actual.width() << "x" << actual.height() << ", reference "
                << expected.width() << "x" << expected.height();
    } else {
        comparison.diff.save(diffPath);
        failure << name.toStdString() << ": " << comparison.differingPixels << " of " << comparison.totalPixels
                << " pixels differ (diff: " << diffPath.toStdString() << ")";
    }
    failure << " (actual: " << actualPath.toStdString() << ")";
    return failure;
}

QQuickItem* findItem(QQuickView& view, const QString& objectName)
{
    QQuickItem* root = view.rootObject();
    if (!root)
        return nullptr;
    if (root->objectName() == objectName)
        return root;
    return root->findChild<QQuickItem*>(objectName);
}

QList<QQuickItem*> itemsNamed(QQuickItem* root, const QString& objectName)
{
    QList<QQuickItem*> found;
    for (QQuickItem* child : root->childItems()) {
        if (child->objectName() == objectName)
            found.append(child);
        found += itemsNamed(child, objectName);
    }
    return found;
}

QQuickItem* itemNamed(QQuickItem* root, const QString& objectName)
{
    const QList<QQuickItem*> found = itemsNamed(root, objectName);
    return found.isEmpty() ? nullptr : found.front();
}

namespace {

bool inherits(const QMetaObject* meta, const char* className)
{
    for (; meta; meta = meta->superClass()) {
        if (qstrcmp(meta->className(), className) == 0)
            return true;
    }
    return false;
}

QString itemPath(const QQuickItem* item)
{
    QStringList names;
    for (; item; item = item->parentItem()) {
        const QString type = QString::fromLatin1(item->metaObject()->className()).section(u'_', 0, 0);
        names << (item->objectName().isEmpty() ? type : type + u':' + item->objectName());
    }
    return names.join(QStringLiteral(" < "));
}

void collectRunning(QQuickItem* item, QStringList& running)
{
    for (QObject* object : item->findChildren<QObject*>(Qt::FindDirectChildrenOnly)) {
        // Child items are walked as items below.
        if (qobject_cast<QQuickItem*>(object))
            continue;
        QList<QObject*> objects{object};
        objects += object->findChildren<QObject*>();
        for (QObject* candidate : objects) {
            if (qobject_cast<QQuickItem*>(candidate))
                continue;
            const QMetaObject* meta = candidate->metaObject();
            if ((inherits(meta, "QQuickAbstractAnimation") || inherits(meta, "QQmlTimer"))
                && candidate->property("running").toBool())
                running << QStringLiteral("%1 in %2").arg(QString::fromLatin1(meta->className()), itemPath(item));
        }
    }
    for (QQuickItem* child : item->childItems())
        collectRunning(child, running);
}

} // namespace

QStringList runningAnimations(QQuickItem* root)
{
    QStringList running;
    if (root)
        collectRunning(root, running);
    return running;
}

QRectF sceneRect(const QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

QStringList loadedEffectsLibraries()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("(no /proc/self/maps)")};
    const QByteArray mapped = maps.readAll();
    QStringList loaded;
    for (const char* library : {"libqtgraphicaleffectsplugin", "libQt6ShaderTools"}) {
        if (mapped.contains(library))
            loaded.append(QString::fromLatin1(library));
    }
    return loaded;
}

} // namespace VisualTesting
