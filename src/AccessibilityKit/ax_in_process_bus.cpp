#include "AccessibilityKit/ax_in_process_bus.h"

#include "AccessibilityKit/ax_failure.h"
#include "AccessibilityKit/ax_values.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleTextInterface>
#include <QAccessibleValueInterface>
#include <QCoreApplication>
#include <QGuiApplication>

namespace AccessibilityKit {
namespace {

namespace Bus = Platform::Accessibility;
using Bus::RawValue;
using Bus::Reply;
namespace Status = Bus::Status;

// The object paths of Qt's accessibility bridge.
const QString pathPrefix = QStringLiteral("/org/a11y/atspi/accessible/");
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");

const Bus::Limits limits;

QAccessibleInterface* applicationInterface()
{
    return QCoreApplication::instance() ? QAccessible::queryAccessibleInterface(QCoreApplication::instance()) : nullptr;
}

struct Role
{
    const char* role;
    const char* subrole;
};

Role roleOf(QAccessibleInterface* element)
{
    const QAccessible::State state = element->state();
    switch (element->role()) {
    case QAccessible::EditableText:
        if (state.passwordEdit)
            return {"AXTextField", "AXSecureTextField"};
        return {state.multiLine ? "AXTextArea" : "AXTextField", ""};
    case QAccessible::StaticText:
        return {"AXStaticText", ""};
    case QAccessible::Button:
        return {"AXButton", ""};
    case QAccessible::CheckBox:
        return {"AXCheckBox", ""};
    case QAccessible::RadioButton:
        return {"AXRadioButton", ""};
    case QAccessible::ComboBox:
        return {"AXComboBox", ""};
    case QAccessible::Dialog:
        return {"AXWindow", "AXDialog"};
    case QAccessible::Window:
        return {"AXWindow", "AXStandardWindow"};
    case QAccessible::Application:
        return {"AXApplication", ""};
    case QAccessible::Graphic:
        return {"AXImage", ""};
    case QAccessible::List:
        return {"AXList", ""};
    case QAccessible::MenuBar:
        return {"AXMenuBar", ""};
    case QAccessible::PopupMenu:
        return {"AXMenu", ""};
    case QAccessible::MenuItem:
        return {"AXMenuItem", ""};
    case QAccessible::ProgressBar:
        return {"AXProgressIndicator", ""};
    case QAccessible::ScrollBar:
        return {"AXScrollBar", ""};
    case QAccessible::Slider:
        return {"AXSlider", ""};
    case QAccessible::SpinBox:
        return {"AXIncrementor", ""};
    case QAccessible::Table:
        return {"AXTable", ""};
    case QAccessible::ToolBar:
        return {"AXToolbar", ""};
    case QAccessible::Link:
        return {"AXLink", ""};
    default:
        return {"AXGroup", ""};
    }
}

Reply<RawValue> text(const QString& value)
{
    if (value.size() > limits.maxTextLength)
        return Reply<RawValue>::failed(Status::cannotComplete);
    return {Status::success, value};
}

// A text that is empty holds no value.
Reply<RawValue> optionalText(const QString& value)
{
    if (value.isEmpty())
        return Reply<RawValue>::failed(Status::noValue);
    return text(value);
}

std::optional<Bus::TextRange> selectionOf(QAccessibleTextInterface* text)
{
    if (text->selectionCount() > 0) {
        int start = 0;
        int end = 0;
        text->selection(0, &start, &end);
        return Bus::TextRange{start, end - start};
    }
    return Bus::TextRange{text->cursorPosition(), 0};
}

QAccessibleInterface* focusedIn(QAccessibleInterface* element)
{
    if (QObject* focus = QGuiApplication::focusObject()) {
        if (QAccessibleInterface* focused = QAccessible::queryAccessibleInterface(focus))
            return focused;
    }
    QAccessibleInterface* focused = element->focusChild();
    // Bounded: a focus chain deeper than this is not followed.
    for (int depth = 0; focused && depth < 64; ++depth) {
        QAccessibleInterface* deeper = focused->focusChild();
        if (!deeper || deeper == focused)
            break;
        focused = deeper;
    }
    return focused;
}

} // namespace

const QString& AXInProcessBus::ownBusName()
{
    static const QString name = QStringLiteral("(own process)");
    return name;
}

Bus::ElementHandle AXInProcessBus::handleFor(QObject* object)
{
    return object ? handleFor(QAccessible::queryAccessibleInterface(object)) : ElementHandle{};
}

Bus::ElementHandle AXInProcessBus::handleFor(QAccessibleInterface* element, const QString& busName)
{
    if (!element || !element->isValid())
        return {};
    if (element == applicationInterface())
        return {busName, rootPath};
    return {busName, pathPrefix + QString::number(QAccessible::uniqueId(element))};
}

QAccessibleInterface* AXInProcessBus::resolve(const ElementHandle& element)
{
    if (element.path == rootPath)
        return applicationInterface();
    if (!element.path.startsWith(pathPrefix))
        return nullptr;
    bool ok = false;
    const uint id = element.path.mid(pathPrefix.size()).toUInt(&ok);
    if (!ok)
        return nullptr;
    QAccessibleInterface* found = QAccessible::accessibleInterface(id);
    return found && found->isValid() ? found : nullptr;
}

Reply<RawValue> AXInProcessBus::read(const ElementHandle& handle, const QString& attribute)
{
    Q_ASSERT(fdn::mainExecutor().isCurrent());
    QAccessibleInterface* element = resolve(handle);
    if (!element)
        return Reply<RawValue>::failed(Status::invalidElement);
    const QAccessible::State state = element->state();
    QAccessibleTextInterface* textInterface = element->textInterface();
    if (attribute == AXAttribute::role)
        return {Status::success, QString::fromLatin1(roleOf(element).role)};
    if (attribute == AXAttribute::subrole)
        return optionalText(QString::fromLatin1(roleOf(element).subrole));
    if (attribute == AXAttribute::title)
        return optionalText(element->text(QAccessible::Name));
    if (attribute == AXAttribute::description)
        return optionalText(element->text(QAccessible::Description));
    if (attribute == AXAttribute::help)
        return optionalText(element->text(QAccessible::Help));
    if (attribute == AXAttribute::identifier)
        return optionalText(element->object() ? element->object()->objectName() : QString());
    if (attribute == AXAttribute::placeholderValue) {
        const QVariant placeholder = element->object() ? element->object()->property("placeholderText") : QVariant();
        return optionalText(placeholder.toString());
    }
    if (attribute == AXAttribute::value) {
        if (textInterface)
            return text(textInterface->text(0, textInterface->characterCount()));
        if (QAccessibleValueInterface* value = element->valueInterface())
            return text(value->currentValue().toString());
        return optionalText(element->text(QAccessible::Value));
    }
    if (attribute == AXAttribute::numberOfCharacters && textInterface)
        return {Status::success, qint64(textInterface->characterCount())};
    if (attribute == AXAttribute::selectedTextRange && textInterface)
        return {Status::success, *selectionOf(textInterface)};
    if (attribute == AXAttribute::selectedText && textInterface) {
        const Bus::TextRange range = *selectionOf(textInterface);
        return text(textInterface->text(int(range.location), int(range.location + range.length)));
    }
    if (attribute == AXAttribute::isEditable)
        return {Status::success, bool(state.editable && !state.readOnly)};
    if (attribute == AXAttribute::focused)
        return {Status::success, bool(state.focused)};
    if (attribute == AXAttribute::enabled)
        return {Status::success, !state.disabled};
    if (attribute == AXAttribute::position) {
        const QRect rect = element->rect();
        return {Status::success, Bus::Point{double(rect.x()), double(rect.y())}};
    }
    if (attribute == AXAttribute::size) {
        const QRect rect = element->rect();
        return {Status::success, Bus::Size{double(rect.width()), double(rect.height())}};
    }
    if (attribute == AXAttribute::children) {
        QList<ElementHandle> children;
        const int count = std::min(element->childCount(), limits.maxChildren);
        for (int i = 0; i < count; ++i) {
            const ElementHandle child = handleFor(element->child(i), handle.busName);
            if (!child.isNull())
                children.append(child);
        }
        return {Status::success, children};
    }
    if (attribute == AXAttribute::parent) {
        const ElementHandle parent = handleFor(element->parent(), handle.busName);
        if (parent.isNull())
            return Reply<RawValue>::failed(Status::noValue);
        return {Status::success, parent};
    }
    if (attribute == AXAttribute::focusedUIElement) {
        const ElementHandle focused = handleFor(focusedIn(element), handle.busName);
        if (focused.isNull())
            return Reply<RawValue>::failed(Status::noValue);
        return {Status::success, focused};
    }
    return Reply<RawValue>::failed(Status::attributeUnsupported);
}

Reply<RawValue> AXInProcessBus::readParameterized(const ElementHandle& handle, const QString& attribute,
                                                  const RawValue& parameter)
{
    Q_ASSERT(fdn::mainExecutor().isCurrent());
    QAccessibleInterface* element = resolve(handle);
    if (!element)
        return Reply<RawValue>::failed(Status::invalidElement);
    QAccessibleTextInterface* textInterface = element->textInterface();
    const auto* range = std::get_if<Bus::TextRange>(&parameter);
    if (attribute == AXAttribute::stringForRange && textInterface) {
        if (!range || range->location < 0 || range->length < 0
            || range->location + range->length > textInterface->characterCount())
            return Reply<RawValue>::failed(Status::illegalArgument);
        return text(textInterface->text(int(range->location), int(range->location + range->length)));
    }
    return Reply<RawValue>::failed(Status::parameterizedAttributeUnsupported);
}

Reply<bool> AXInProcessBus::settable(const ElementHandle& handle, const QString& attribute)
{
    Q_ASSERT(fdn::mainExecutor().isCurrent());
    QAccessibleInterface* element = resolve(handle);
    if (!element)
        return Reply<bool>::failed(Status::invalidElement);
    const QAccessible::State state = element->state();
    if (attribute == AXAttribute::value)
        return {Status::success,
                (element->editableTextInterface() && state.editable && !state.readOnly) || element->valueInterface()};
    if (attribute == AXAttribute::selectedTextRange)
        return {Status::success, element->textInterface() != nullptr};
    if (attribute == AXAttribute::focused)
        return {Status::success, bool(state.focusable)};
    return {Status::success, false};
}

Reply<std::monostate> AXInProcessBus::write(const ElementHandle& handle, const QString& attribute,
                                            const RawValue& value)
{
    Q_ASSERT(fdn::mainExecutor().isCurrent());
    QAccessibleInterface* element = resolve(handle);
    if (!element)
        return Reply<std::monostate>::failed(Status::invalidElement);
    const QAccessible::State state = element->state();
    if (attribute == AXAttribute::value) {
        const auto* written = std::get_if<QString>(&value);
        if (!written)
            return Reply<std::monostate>::failed(Status::illegalArgument);
        if (QAccessibleEditableTextInterface* editable = element->editableTextInterface();
            editable && element->textInterface() && state.editable && !state.readOnly) {
            editable->replaceText(0, element->textInterface()->characterCount(), *written);
            return {};
        }
        if (QAccessibleValueInterface* valueInterface = element->valueInterface()) {
            valueInterface->setCurrentValue(*written);
            return {};
        }
        return Reply<std::monostate>::failed(Status::cannotComplete);
    }
    if (attribute == AXAttribute::selectedTextRange) {
        const auto* range = std::get_if<Bus::TextRange>(&value);
        QAccessibleTextInterface* textInterface = element->textInterface();
        if (!textInterface)
            return Reply<std::monostate>::failed(Status::attributeUnsupported);
        if (!range || range->location < 0 || range->length < 0
            || range->location + range->length > textInterface->characterCount())
            return Reply<std::monostate>::failed(Status::illegalArgument);
        if (range->length == 0) {
            for (int i = textInterface->selectionCount() - 1; i >= 0; --i)
                textInterface->removeSelection(i);
            textInterface->setCursorPosition(int(range->location));
        } else if (textInterface->selectionCount() > 0) {
            textInterface->setSelection(0, int(range->location), int(range->location + range->length));
        } else {
            textInterface->addSelection(int(range->location), int(range->location + range->length));
        }
        return {};
    }
    if (attribute == AXAttribute::focused) {
        const auto* focus = std::get_if<bool>(&value);
        QAccessibleActionInterface* actions = element->actionInterface();
        if (!focus || !*focus || !actions
            || !actions->actionNames().contains(QAccessibleActionInterface::setFocusAction()))
            return Reply<std::monostate>::failed(Status::cannotComplete);
        actions->doAction(QAccessibleActionInterface::setFocusAction());
        return {};
    }
    return Reply<std::monostate>::failed(Status::attributeUnsupported);
}

Reply<std::monostate> AXInProcessBus::act(const ElementHandle& handle, const QString& action)
{
    Q_ASSERT(fdn::mainExecutor().isCurrent());
    QAccessibleInterface* element = resolve(handle);
    if (!element)
        return Reply<std::monostate>::failed(Status::invalidElement);
    QAccessibleActionInterface* actions = element->actionInterface();
    const QString name = action == AXAction::press ? QAccessibleActionInterface::pressAction() : action;
    if (!actions || !actions->actionNames().contains(name))
        return Reply<std::monostate>::failed(Status::actionUnsupported);
    actions->doAction(name);
    return {};
}

Reply<Bus::ElementHandle> AXInProcessBus::applicationReply(qint32 pid)
{
    if (pid != ownProcessIdentifier())
        return Reply<ElementHandle>::failed(Status::invalidElement);
    return Reply<ElementHandle>{Status::success, ElementHandle{ownBusName(), rootPath}};
}

Reply<qint32> AXInProcessBus::processReply(const ElementHandle& element)
{
    if (!resolve(element))
        return Reply<qint32>::failed(Status::invalidElement);
    return Reply<qint32>{Status::success, ownProcessIdentifier()};
}

Reply<Bus::MultipleValues> AXInProcessBus::readMultiple(const ElementHandle& element, const QStringList& attributes)
{
    if (!resolve(element))
        return Reply<Bus::MultipleValues>::failed(Status::invalidElement);
    Bus::MultipleValues values;
    for (const QString& attribute : attributes) {
        Reply<RawValue> reply = read(element, attribute);
        if (reply.ok())
            values.values.insert(attribute, std::move(reply.value));
        else
            values.failures.insert(attribute, reply.status);
    }
    return Reply<Bus::MultipleValues>{Status::success, std::move(values)};
}

Reply<std::optional<Bus::ElementHandle>> AXInProcessBus::hitTest(const ElementHandle& element, Bus::Point point)
{
    QAccessibleInterface* root = resolve(element);
    if (!root)
        return Reply<std::optional<ElementHandle>>::failed(Status::invalidElement);
    QAccessibleInterface* found = root->childAt(int(point.x), int(point.y));
    // Descend to the deepest element under the point, within a bound.
    for (int depth = 0; found && depth < 64; ++depth) {
        QAccessibleInterface* deeper = found->childAt(int(point.x), int(point.y));
        if (!deeper || deeper == found)
            break;
        found = deeper;
    }
    if (!found)
        return Reply<std::optional<ElementHandle>>{Status::success, std::nullopt};
    return Reply<std::optional<ElementHandle>>{Status::success, handleFor(found, element.busName)};
}

fdn::Executor& AXInProcessBus::executor()
{
    return fdn::mainExecutor();
}

Bus::ElementHandle AXInProcessBus::systemWideElement() const
{
    return {ownBusName(), rootPath};
}

QCoro::Task<Reply<Bus::ElementHandle>> AXInProcessBus::applicationElement(qint32 pid, Timeout)
{
    co_return applicationReply(pid);
}

QCoro::Task<Reply<qint32>> AXInProcessBus::processIdentifier(ElementHandle element, Timeout)
{
    co_return processReply(element);
}

QCoro::Task<Reply<RawValue>> AXInProcessBus::copyAttributeValue(ElementHandle element, QString attribute, Timeout)
{
    co_return read(element, attribute);
}

QCoro::Task<Reply<Bus::MultipleValues>> AXInProcessBus::copyMultipleAttributeValues(ElementHandle element,
                                                                                    QStringList attributes, Timeout)
{
    co_return readMultiple(element, attributes);
}

QCoro::Task<Reply<RawValue>> AXInProcessBus::copyParameterizedAttributeValue(ElementHandle element, QString attribute,
                                                                             RawValue parameter, Timeout)
{
    co_return readParameterized(element, attribute, parameter);
}

QCoro::Task<Reply<bool>> AXInProcessBus::isAttributeSettable(ElementHandle element, QString attribute, Timeout)
{
    co_return settable(element, attribute);
}

QCoro::Task<Reply<std::monostate>> AXInProcessBus::setAttributeValue(ElementHandle element, QString attribute,
                                                                     RawValue value, Timeout)
{
    co_return write(element, attribute, value);
}

QCoro::Task<Reply<std::monostate>> AXInProcessBus::performAction(ElementHandle element, QString action, Timeout)
{
    co_return act(element, action);
}

QCoro::Task<Reply<std::optional<Bus::ElementHandle>>> AXInProcessBus::elementAtPosition(ElementHandle element,
                                                                                        Bus::Point point, Timeout)
{
    co_return hitTest(element, point);
}

QCoro::Task<std::optional<bool>> AXInProcessBus::isEnabled(Timeout)
{
    co_return true;
}

QCoro::Task<bool> AXInProcessBus::requestTrust(Timeout)
{
    co_return true;
}

} // namespace AccessibilityKit
