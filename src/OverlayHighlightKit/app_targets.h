// How each supported application is treated: which window text identifies a document, which
// part of the window holds the content, how an element's text is read, which elements hold the
// messages, whether text recognition finds words better, the application's selection colour,
// and how the selection is read when accessibility does not give it. Immutable values; every
// read goes through the reader it is given.
#pragma once

#include "OverlayHighlightKit/ax_element_helpers.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace OverlayHighlightKit {

// The copy fallback: brings `applicationId` to the front, has it copy its selection and gives
// the user's clipboard back. Blocks its thread (up to 0.8 s plus three waits); never main.
using CopySelectionCommand =
    std::function<std::optional<QString>(const QString& applicationId, std::chrono::milliseconds wait)>;

using TextElementList = std::vector<std::pair<AXElementRef, QString>>;

class AppTarget
{
public:
    virtual ~AppTarget() = default;

    // The application id its windows carry (the desktop-file id or WM_CLASS).
    virtual QString bundleIdentifier() const = 0;
    // The target's name in replay fixtures ("SlackTarget").
    virtual QString name() const = 0;
    virtual std::optional<QString> windowIdentity(AXElementReader& reader, const AXElementRef& window) const;
    virtual bool acceptsTextElement(AXElementReader& reader, const AXElementRef& element, const QString& text) const;
    virtual std::optional<AXElementRef> contentContainer(AXElementReader& reader, const AXElementRef& window) const;
    virtual std::optional<QRectF> contentClipRect(AXElementReader& reader, const AXElementRef& window) const;
    virtual std::optional<QString> elementText(AXElementReader& reader, const AXElementRef& element) const;
    virtual std::optional<QString> fallbackSelectedText(const CopySelectionCommand& copy) const;
    virtual bool prefersTextRecognition() const { return false; }
    virtual std::optional<TextElementList> textElements(AXElementReader& reader, const AXElementRef& element) const;
    // 0xRRGGBB.
    virtual std::optional<quint32> selectionColorRGB() const { return std::nullopt; }
};

// Design targets without a Linux desktop version (ChatGPT, Messages, WhatsApp) have no default
// id: a caller names the application it means.
class ChatGPTTarget final : public AppTarget
{
public:
    explicit ChatGPTTarget(QString bundleIdentifier) : m_id(std::move(bundleIdentifier)) {}
    QString bundleIdentifier() const override { return m_id; }
    QString name() const override { return QStringLiteral("ChatGPTTarget"); }
    std::optional<QString> elementText(AXElementReader& reader, const AXElementRef& element) const override;
    std::optional<QString> fallbackSelectedText(const CopySelectionCommand& copy) const override;
    bool prefersTextRecognition() const override { return true; }
    std::optional<quint32> selectionColorRGB() const override { return 0x3B82F6; }

private:
    QString m_id;
};

class MessagesTarget final : public AppTarget
{
public:
    explicit MessagesTarget(QString bundleIdentifier) : m_id(std::move(bundleIdentifier)) {}
    QString bundleIdentifier() const override { return m_id; }
    QString name() const override { return QStringLiteral("MessagesTarget"); }
    // The transcript between the recipient field and the entry field.
    std::optional<QRectF> contentClipRect(AXElementReader& reader, const AXElementRef& window) const override;

private:
    QString m_id;
};

// The document viewer (Evince here): a window is identified by the document it shows.
class PreviewTarget final : public AppTarget
{
public:
    explicit PreviewTarget(QString bundleIdentifier = QStringLiteral("org.gnome.Evince"))
        : m_id(std::move(bundleIdentifier))
    {
    }
    QString bundleIdentifier() const override { return m_id; }
    QString name() const override { return QStringLiteral("PreviewTarget"); }
    std::optional<QString> windowIdentity(AXElementReader& reader, const AXElementRef& window) const override;

private:
    QString m_id;
};

class SlackTarget final : public AppTarget
{
public:
    explicit SlackTarget(QString bundleIdentifier = QStringLiteral("slack")) : m_id(std::move(bundleIdentifier)) {}
    QString bundleIdentifier() const override { return m_id; }
    QString name() const override { return QStringLiteral("SlackTarget"); }
    std::optional<QString> fallbackSelectedText(const CopySelectionCommand& copy) const override;
    bool prefersTextRecognition() const override { return true; }
    std::optional<quint32> selectionColorRGB() const override { return 0x3B82F6; }

private:
    QString m_id;
};

class WhatsAppTarget final : public AppTarget
{
public:
    explicit WhatsAppTarget(QString bundleIdentifier) : m_id(std::move(bundleIdentifier)) {}
    QString bundleIdentifier() const override { return m_id; }
    QString name() const override { return QStringLiteral("WhatsAppTarget"); }
    std::optional<QString> fallbackSelectedText(const CopySelectionCommand& copy) const override;
    bool prefersTextRecognition() const override { return true; }
    // The message bubbles' descriptions, cleaned of their "Your message, " kind of prefix.
    std::optional<TextElementList> textElements(AXElementReader& reader, const AXElementRef& element) const override;
    std::optional<quint32> selectionColorRGB() const override { return 0x27543D; }

    static QString cleanBubbleDescription(QString description);

private:
    QString m_id;
};

inline constexpr std::chrono::milliseconds copyCommandWait{1600};

} // namespace OverlayHighlightKit
