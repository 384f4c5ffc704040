#include "Education/education_panels.h"

#include "AppUI/floating_panel.h"
#include "Resources/generated_asset_symbols.h"
#include "VRLDesignKit/engine_appearance.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QQuickItem>
#include <QScreen>
#include <QVariantAnimation>

#include <cmath>

namespace vorela {

namespace {

const QUrl dimView(QStringLiteral("qrc:/qt-project.org/imports/Vorela/Education/EducationDimView.qml"));
const QUrl containerView(QStringLiteral("qrc:/qt-project.org/imports/Vorela/Education/EducationStepContainerView.qml"));
constexpr double closeSide = 28;

QVariant optionalSeconds(const std::optional<double>& seconds)
{
    return seconds ? QVariant(*seconds) : QVariant();
}

// Rows and columns size themselves at their next polish: lays the tree out now, innermost first,
// so that a size read at once is the new content's.
void polishNow(QQuickItem& item)
{
    for (QQuickItem* child : item.childItems())
        polishNow(*child);
    item.ensurePolished();
}

} // namespace

QVariantMap educationContentProperties(const EducationStepContent& content)
{
    QVariantMap map;
    if (const auto* bubble = std::get_if<EducationBubbleStep>(&content)) {
        map.insert(QStringLiteral("kind"), QStringLiteral("bubble"));
        if (bubble->bubble.prefix)
            map.insert(QStringLiteral("prefix"), *bubble->bubble.prefix);
        QVariantList tokens;
        for (const EducationBubbleContent::Token& token : bubble->bubble.tokens) {
            tokens.append(QVariantMap{{QStringLiteral("kind"),
                                       token.kind == EducationBubbleContent::Token::Kind::key ? QStringLiteral("key")
                                                                                              : QStringLiteral("text")},
                                      {QStringLiteral("value"), token.value},
                                      {QStringLiteral("id"), token.id()}});
        }
        map.insert(QStringLiteral("tokens"), tokens);
        map.insert(QStringLiteral("showsCloseButton"), bubble->showsCloseButton);
        if (bubble->autoDismissAfter)
            map.insert(QStringLiteral("autoDismissAfter"), optionalSeconds(bubble->autoDismissAfter));
        return map;
    }
    const auto& ready = std::get<EducationReadyStep>(content);
    map.insert(QStringLiteral("kind"), QStringLiteral("ready"));
    map.insert(QStringLiteral("title"), ready.title);
    map.insert(QStringLiteral("body"), ready.body);
    if (ready.autoDismissAfter)
        map.insert(QStringLiteral("autoDismissAfter"), optionalSeconds(ready.autoDismissAfter));
    return map;
}

std::optional<QRectF> educationCloseArea(const EducationStepContent& content, QSizeF size)
{
    if (const auto* bubble = std::get_if<EducationBubbleStep>(&content)) {
        if (!bubble->showsCloseButton)
            return std::nullopt;
        return QRectF(size.width() - closeSide, (size.height() - closeSide) * 0.5, closeSide, closeSide);
    }
    return QRectF(size.width() - 44, 16, closeSide, closeSide);
}

bool educationPressClosesStep(const EducationStepContent& content, QSizeF size, QPointF point)
{
    const std::optional<QRectF> area = educationCloseArea(content, size);
    if (!area)
        return false;
    // The square's lower and left edges (y-up) belong to it, its upper and right edges do not.
    const double yUp = size.height() - point.y();
    const double areaBottomUp = size.height() - area->bottom();
    return point.x() >= area->left() && point.x() < area->right() && yUp >= areaBottomUp
        && yUp < areaBottomUp + closeSide;
}

QSizeF educationFittingSize(const EducationStepContent& content, QSizeF measured)
{
    QSizeF size(std::ceil(measured.width()), std::ceil(measured.height()));
    if (const auto* bubble = std::get_if<EducationBubbleStep>(&content); bubble && bubble->showsCloseButton)
        size += QSizeF(12, 8);
    return size;
}

EducationDimPanel::EducationDimPanel(QScreen* screen, VRLDesignKit::Appearance* appearance, QQmlEngine* sharedEngine)
    : FloatingPanel(QCoreApplication::translate("Vorela", "Dictation guide dimming"),
                    AppUI::floatingOverlayFlags | Qt::WindowTransparentForInput, sharedEngine, nullptr)
    , m_targetScreen(screen)
{
    setColor(Qt::transparent);
    setResizeMode(QQuickView::SizeRootObjectToView);
    // A panel drawn elsewhere is a child window, placed by its frame alone.
    if (isTopLevel())
        setScreen(screen);
    setGeometry(screen->geometry());
    AppUI::setPanelOpacity(*this, 0);
    if (appearance)
        VRLDesignKit::setEngineAppearance(*engine(), *appearance);
    setSource(dimView);
}

EducationDimPanel::~EducationDimPanel()
{
    if (m_fade)
        m_fade->stop();
}

void EducationDimPanel::setSpotlightCenter(QPointF center)
{
    m_center = center;
    if (QQuickItem* root = rootObject())
        root->setProperty("spotlightCenter", center);
}

void EducationDimPanel::animateOpacity(double to, double seconds, QEasingCurve curve, std::function<void()> completion)
{
    if (m_fade)
        m_fade->stop();
    auto* fade = new QVariantAnimation(this);
    fade->setStartValue(AppUI::panelOpacity(*this));
    fade->setEndValue(to);
    fade->setDuration(int(seconds * 1000));
    fade->setEasingCurve(curve);
    QObject::connect(fade, &QVariantAnimation::valueChanged, this,
                     [this](const QVariant& v) { AppUI::setPanelOpacity(*this, v.toReal()); });
    QObject::connect(fade, &QVariantAnimation::finished, this, [completion = std::move(completion)] {
        if (completion)
            completion();
    });
    m_fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void EducationDimPanel::fadeIn(double seconds)
{
    if (!isVisible()) {
        QQuickView::show();
        AppUI::setClickThrough(*this, true);
    }
    animateOpacity(1, seconds, QEasingCurve::OutCubic, {});
}

void EducationDimPanel::fadeOut(double seconds, std::function<void()> completion)
{
    animateOpacity(0, seconds, QEasingCurve::InCubic, std::move(completion));
}

EducationStepContainerPanel::EducationStepContainerPanel(EducationStepContent content,
                                                         VRLDesignKit::Appearance* appearance,
                                                         AppUI::PanelForm::Services forms)
    : FloatingPanel(QCoreApplication::translate("Vorela", "Dictation guide"), AppUI::floatingOverlayFlags, forms.engine)
    , m_content(std::move(content))
{
    setColor(Qt::transparent);
    setResizeMode(QQuickView::SizeRootObjectToView);
    resize(std::holds_alternative<EducationReadyStep>(m_content) ? QSize(460, 290) : QSize(520, 56));
    setInitialProperties({{QStringLiteral("content"), educationContentProperties(m_content)},
                          {QStringLiteral("contentVisible"), false}});
    resources::addImageProvider(*engine());
    if (appearance)
        VRLDesignKit::setEngineAppearance(*engine(), *appearance);
    setSource(containerView);
    if (forms.watch && forms.shaper)
        new AppUI::PanelForm(*this, forms);
    m_pendingFadeOut.setSingleShot(true);
    QObject::connect(&m_pendingFadeOut, &QTimer::timeout, this, [this] {
        hide();
        if (const std::function<void()> completion = std::exchange(m_fadeCompletion, {}))
            completion();
    });
}

EducationStepContainerPanel::~EducationStepContainerPanel()
{
    if (m_move)
        m_move->stop();
}

void EducationStepContainerPanel::applyContent()
{
    if (QQuickItem* root = rootObject())
        root->setProperty("content", educationContentProperties(m_content));
}

void EducationStepContainerPanel::setContentVisible(bool visible)
{
    m_contentVisible = visible;
    if (QQuickItem* root = rootObject())
        root->setProperty("contentVisible", visible);
}

void EducationStepContainerPanel::update(EducationStepContent content)
{
    m_pendingFadeOut.stop();
    m_fadeCompletion = {};
    m_content = std::move(content);
    applyContent();
}

QSizeF EducationStepContainerPanel::fittingSize(const EducationStepContent& content)
{
    QQuickItem* root = rootObject();
    if (!root)
        return educationFittingSize(content, {});
    const QVariant shown = root->property("content");
    root->setProperty("content", educationContentProperties(content));
    polishNow(*root);
    const QSizeF measured(root->implicitWidth(), root->implicitHeight());
    root->setProperty("content", shown);
    polishNow(*root);
    return educationFittingSize(content, measured);
}

void EducationStepContainerPanel::show(const QRectF& frame)
{
    setGeometry(frame.toRect());
    AppUI::setPanelOpacity(*this, 1);
    QQuickView::show();
    QTimer::singleShot(0, this, [self = QPointer(this)] {
        if (self)
            self->setContentVisible(true);
    });
}

void EducationStepContainerPanel::move(const QRectF& frame, bool sizeChanged)
{
    if (m_move)
        m_move->stop();
    auto* move = new QVariantAnimation(this);
    move->setStartValue(QRectF(geometry()));
    move->setEndValue(frame);
    move->setDuration(400);
    move->setEasingCurve(sizeChanged ? QEasingCurve::InOutCubic : QEasingCurve::OutCubic);
    QObject::connect(move, &QVariantAnimation::valueChanged, this,
                     [this](const QVariant& v) { setGeometry(v.toRectF().toRect()); });
    m_move = move;
    move->start(QAbstractAnimation::DeleteWhenStopped);
}

void EducationStepContainerPanel::fadeOut(double seconds, std::function<void()> completion)
{
    if (!isVisible()) {
        if (completion)
            completion();
        return;
    }
    if (!m_contentVisible) {
        m_pendingFadeOut.stop();
        m_fadeCompletion = {};
        hide();
        if (completion)
            completion();
        return;
    }
    setContentVisible(false);
    m_fadeCompletion = std::move(completion);
    m_pendingFadeOut.start(int(seconds * 1000));
}

bool EducationStepContainerPanel::event(QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton) {
            const bool closes = educationPressClosesStep(m_content, QSizeF(size()), press->position());
            if (const std::function<void()> call = closes ? onCloseTap : onContentTap)
                call();
        }
    }
    return AppUI::FirstClickHostView::event(event);
}

} // namespace vorela
