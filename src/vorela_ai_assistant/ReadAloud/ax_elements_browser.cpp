#include "ReadAloud/ax_elements_browser.h"

#include <algorithm>

namespace vorela::readaloud {

using namespace AccessibilityKit;
using namespace std::chrono_literals;

namespace {

const QString menuRole = QStringLiteral("AXMenu");
const QString textAreaRole = QStringLiteral("AXTextArea");
const QString layoutAreaRole = QStringLiteral("AXLayoutArea");
constexpr int maxLayoutSteps = 6;
constexpr int minPages = 2;
constexpr int maxPages = 200;
constexpr int pagedBudgetNodes = 650;
constexpr fdn::Duration pagedBudgetTime = 150ms;
constexpr int pageSearchDepth = 3;

// Built outside the coroutines (brace lists inside some coroutine bodies miscompile).
QList<AXAttributeRequest> selectionRequests()
{
    return {{AXAttribute::selectedText, AXAttributeKind::string},
            {AXAttribute::selectedTextRange, AXAttributeKind::range},
            {AXAttribute::selectedTextMarkerRange, AXAttributeKind::opaque}};
}

QList<AXAttributeRequest> oneString(const QString& attribute)
{
    return {{attribute, AXAttributeKind::string}};
}

QList<AXAttributeRequest> pagedAreaRequests()
{
    return {{AXAttribute::role, AXAttributeKind::string},
            {AXAttribute::numberOfCharacters, AXAttributeKind::integer},
            {AXAttribute::value, AXAttributeKind::string}};
}

QList<AXAttributeRequest> pageSelectionRequests()
{
    return {{AXAttribute::selectedTextRange, AXAttributeKind::range},
            {AXAttribute::selectedText, AXAttributeKind::string}};
}

QList<AXAttributeRequest> menuItemRequests()
{
    return {{AXAttribute::menuItemCmdChar, AXAttributeKind::string}, {AXAttribute::title, AXAttributeKind::string}};
}

bool isNonEmptyString(const std::optional<AXAttributeValue>& value)
{
    const auto* text = value ? std::get_if<QString>(&*value) : nullptr;
    return text && !text->isEmpty();
}

bool isCopyCommandCharacter(const std::optional<QString>& character)
{
    return character && character->toUpper() == QLatin1String("C");
}

} // namespace

SearchBudget::SearchBudget(int nodes, fdn::Duration limit, fdn::Clock& clock)
    : m_nodesRemaining(nodes)
    , m_deadline(clock.uptimeNow() + limit)
    , m_clock(clock)
{
}

int SearchBudget::nodesRemaining() const
{
    std::lock_guard lock(m_mutex);
    return m_nodesRemaining;
}

bool SearchBudget::isSpent() const
{
    return nodesRemaining() <= 0 || m_clock.uptimeNow() >= m_deadline;
}

void SearchBudget::consumeNode()
{
    std::lock_guard lock(m_mutex);
    if (m_nodesRemaining > 0)
        --m_nodesRemaining;
}

AXElementsBrowser::AXElementsBrowser(AXElementCore& core, fdn::Clock& clock) : m_core(core), m_clock(clock) {}

const QSet<QString>& AXElementsBrowser::searchableRoles()
{
    static const QSet<QString> roles{
        QStringLiteral("AXWebArea"),    QStringLiteral("AXTextArea"),   QStringLiteral("AXTextField"),
        QStringLiteral("AXStaticText"), QStringLiteral("AXScrollArea"), QStringLiteral("AXGroup"),
        QStringLiteral("AXSplitGroup"), QStringLiteral("AXLayoutArea"), QStringLiteral("AXList"),
        QStringLiteral("AXOutline"),    QStringLiteral("AXTable"),      QStringLiteral("AXBrowser"),
        QStringLiteral("AXTabGroup"),   QStringLiteral("AXWindow"),     QStringLiteral("AXSheet")};
    return roles;
}

const QSet<QString>& AXElementsBrowser::editMenuTitles()
{
    static const QSet<QString> titles{
        QStringLiteral("Edit"),       QString::fromUtf8("Édition"), QStringLiteral("Bearbeiten"),
        QString::fromUtf8("Edición"), QStringLiteral("Editar"),     QStringLiteral("Modifica"),
        QString::fromUtf8("編集"),    QString::fromUtf8("编辑"),    QString::fromUtf8("編輯"),
        QString::fromUtf8("편집"),    QString::fromUtf8("Правка"),  QStringLiteral("Bewerken"),
        QStringLiteral("Edycja"),     QString::fromUtf8("Düzen")};
    return titles;
}

const QSet<QString>& AXElementsBrowser::copyMenuTitles()
{
    static const QSet<QString> titles{
        QStringLiteral("Copy"),    QStringLiteral("Copier"),        QStringLiteral("Kopieren"),
        QStringLiteral("Copiar"),  QStringLiteral("Copia"),         QString::fromUtf8("コピー"),
        QString::fromUtf8("拷贝"), QString::fromUtf8("复制"),       QString::fromUtf8("拷貝"),
        QString::fromUtf8("복사"), QString::fromUtf8("Копировать"), QString::fromUtf8("Kopiëren"),
        QStringLiteral("Kopiuj"),  QStringLiteral("Kopyala")};
    return titles;
}

void AXElementsBrowser::resetTransportFailure()
{
    std::lock_guard lock(m_failureMutex);
    m_transportFailure.reset();
}

std::optional<AXFailure> AXElementsBrowser::lastTransportFailure() const
{
    std::lock_guard lock(m_failureMutex);
    return m_transportFailure;
}

void AXElementsBrowser::noteTransportFailure(AXFailure failure)
{
    if (!failure.isTransportFailure())
        return;
    std::lock_guard lock(m_failureMutex);
    m_transportFailure = failure;
}

QCoro::Task<std::optional<AXElementRef>> AXElementsBrowser::elementAttribute(QString attribute, AXElementRef element)
{
    const AXResult<AXElementRef> read = co_await m_core.elementReference(std::move(attribute), element);
    if (const AXFailure* failure = failureOf(read)) {
        noteTransportFailure(*failure);
        co_return std::nullopt;
    }
    AXElementRef found = std::get<AXElementRef>(read);
    co_return found;
}

QCoro::Task<std::optional<QString>> AXElementsBrowser::stringAttribute(QString attribute, AXElementRef element)
{
    const QList<AXAttributeRequest> requests = oneString(attribute);
    const AXResult<AXAttributeValues> read = co_await m_core.values(requests, element);
    if (const AXFailure* failure = failureOf(read)) {
        noteTransportFailure(*failure);
        co_return std::nullopt;
    }
    std::optional<QString> text = std::get<AXAttributeValues>(read).string(attribute);
    co_return text;
}

QCoro::Task<std::optional<QList<AXElementRef>>> AXElementsBrowser::children(AXElementRef element)
{
    const AXResult<QList<AXElementRef>> read = co_await m_core.children(element);
    if (const AXFailure* failure = failureOf(read)) {
        noteTransportFailure(*failure);
        co_return std::nullopt;
    }
    QList<AXElementRef> found = std::get<QList<AXElementRef>>(read);
    co_return found;
}

QCoro::Task<std::optional<QString>> AXElementsBrowser::selectedText(AXElementRef element)
{
    const QList<AXAttributeRequest> requests = selectionRequests();
    const AXResult<AXAttributeValues> read = co_await m_core.values(requests, element);
    if (const AXFailure* failure = failureOf(read)) {
        noteTransportFailure(*failure);
        co_return std::nullopt;
    }
    const AXAttributeValues& values = std::get<AXAttributeValues>(read);
    if (const std::optional<QString> text = values.string(AXAttribute::selectedText); text && !text->isEmpty()) {
        QString found = *text;
        co_return found;
    }
    if (const std::optional<AXRange> range = values.range(AXAttribute::selectedTextRange); range && range->length > 0) {
        const AXParameterValue parameter = *range;
        const AXResult<AXAttributeValue> ranged = co_await m_core.parameterizedValue(
            AXAttribute::stringForRange, parameter, element, AXAttributeKind::string);
        if (const AXFailure* failure = failureOf(ranged))
            noteTransportFailure(*failure);
        else if (isNonEmptyString(std::get<AXAttributeValue>(ranged)))
            co_return std::get<QString>(std::get<AXAttributeValue>(ranged));
    }
    if (const std::optional<AXOpaqueValueRef> markers = values.get<AXOpaqueValueRef>(
            AXAttribute::selectedTextMarkerRange)) {
        const AXParameterValue parameter = *markers;
        const AXResult<AXAttributeValue> marked = co_await m_core.parameterizedValue(
            AXAttribute::stringForTextMarkerRange, parameter, element, AXAttributeKind::string);
        if (const AXFailure* failure = failureOf(marked))
            noteTransportFailure(*failure);
        else if (isNonEmptyString(std::get<AXAttributeValue>(marked)))
            co_return std::get<QString>(std::get<AXAttributeValue>(marked));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AXElementsBrowser::searchSubtree(AXElementRef element, int depth, int maxDepth,
                                                                     std::shared_ptr<SearchBudget> budget)
{
    if (depth >= maxDepth || budget->isSpent())
        co_return std::nullopt;
    budget->consumeNode();
    const std::optional<QString> own = co_await selectedText(element);
    if (own && !own->isEmpty()) {
        QString found = *own;
        co_return found;
    }
    if (depth >= 1) {
        const std::optional<QString> role = co_await stringAttribute(AXAttribute::role, element);
        if (!role || !searchableRoles().contains(*role))
            co_return std::nullopt;
    }
    const std::optional<QList<AXElementRef>> kids = co_await children(element);
    if (!kids)
        co_return std::nullopt;
    for (const AXElementRef& child : *kids) {
        if (budget->isSpent())
            co_return std::nullopt;
        const std::optional<QString> found = co_await searchSubtree(child, depth + 1, maxDepth, budget);
        if (found && !found->isEmpty()) {
            QString text = *found;
            co_return text;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<AXElementRef>> AXElementsBrowser::ancestor(AXElementRef element, QString role, int maxLevels)
{
    AXElementRef current = element;
    for (int level = 0; level < maxLevels; ++level) {
        const std::optional<AXElementRef> parent = co_await elementAttribute(AXAttribute::parent, current);
        if (!parent)
            co_return std::nullopt;
        const std::optional<QString> parentRole = co_await stringAttribute(AXAttribute::role, *parent);
        if (parentRole && *parentRole == role) {
            AXElementRef found = *parent;
            co_return found;
        }
        current = *parent;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<AXElementRef>> AXElementsBrowser::firstTextArea(AXElementRef element, int remainingDepth,
                                                                          std::shared_ptr<SearchBudget> budget)
{
    if (remainingDepth < 0 || budget->isSpent())
        co_return std::nullopt;
    budget->consumeNode();
    const std::optional<QString> role = co_await stringAttribute(AXAttribute::role, element);
    if (role && *role == textAreaRole)
        co_return element;
    if (remainingDepth == 0)
        co_return std::nullopt;
    const std::optional<QList<AXElementRef>> kids = co_await children(element);
    if (!kids)
        co_return std::nullopt;
    for (const AXElementRef& child : *kids) {
        const std::optional<AXElementRef> found = co_await firstTextArea(child, remainingDepth - 1, budget);
        if (found) {
            AXElementRef area = *found;
            co_return area;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AXElementsBrowser::pagedSelectionText(AXElementRef focused)
{
    const QList<AXAttributeRequest> requests = pagedAreaRequests();
    const AXResult<AXAttributeValues> read = co_await m_core.values(requests, focused);
    if (const AXFailure* failure = failureOf(read)) {
        noteTransportFailure(*failure);
        co_return std::nullopt;
    }
    const AXAttributeValues& values = std::get<AXAttributeValues>(read);
    const std::optional<QString> role = values.string(AXAttribute::role);
    const std::optional<qint64> characters = values.integer(AXAttribute::numberOfCharacters);
    const std::optional<QString> value = values.string(AXAttribute::value);
    if (!role || *role != textAreaRole || !characters || !value || value->size() >= *characters)
        co_return std::nullopt;
    const std::optional<AXElementRef> layout = co_await ancestor(focused, layoutAreaRole, maxLayoutSteps);
    if (!layout)
        co_return std::nullopt;
    const std::optional<QList<AXElementRef>> pages = co_await children(*layout);
    if (!pages || pages->size() < minPages || pages->size() > maxPages)
        co_return std::nullopt;
    auto budget = std::make_shared<SearchBudget>(pagedBudgetNodes, pagedBudgetTime, m_clock);
    QList<PagedSelectionSlice> slices;
    const QList<AXAttributeRequest> selection = pageSelectionRequests();
    for (const AXElementRef& page : *pages) {
        if (budget->isSpent())
            co_return std::nullopt;
        const std::optional<AXElementRef> area = co_await firstTextArea(page, pageSearchDepth, budget);
        if (!area)
            continue;
        const AXResult<AXAttributeValues> pageRead = co_await m_core.values(selection, *area);
        if (const AXFailure* failure = failureOf(pageRead)) {
            noteTransportFailure(*failure);
            co_return std::nullopt;
        }
        const AXAttributeValues& pageValues = std::get<AXAttributeValues>(pageRead);
        const std::optional<AXRange> range = pageValues.range(AXAttribute::selectedTextRange);
        if (!range)
            co_return std::nullopt;
        if (range->length <= 0)
            continue;
        const std::optional<QString> text = pageValues.string(AXAttribute::selectedText);
        if (!text || text->isEmpty())
            co_return std::nullopt;
        slices.append(PagedSelectionSlice{range->location, range->length, *text});
    }
    if (budget->isSpent())
        co_return std::nullopt;
    co_return assembledText(slices);
}

std::optional<QString> AXElementsBrowser::assembledText(QList<PagedSelectionSlice> slices)
{
    if (slices.size() < 2)
        return std::nullopt;
    for (const PagedSelectionSlice& slice : slices) {
        if (slice.length != slice.text.size())
            return std::nullopt;
    }
    std::stable_sort(slices.begin(), slices.end(), [](const PagedSelectionSlice& a, const PagedSelectionSlice& b) {
        return a.location < b.location;
    });
    QList<PagedSelectionSlice> unique;
    for (const PagedSelectionSlice& slice : slices) {
        if (!unique.isEmpty() && unique.constLast().location == slice.location) {
            if (unique.constLast() != slice)
                return std::nullopt;
            continue;
        }
        unique.append(slice);
    }
    if (unique.size() < 2)
        return std::nullopt;
    QString text;
    for (qsizetype i = 0; i < unique.size(); ++i) {
        if (i > 0 && unique[i - 1].location + unique[i - 1].length != unique[i].location)
            return std::nullopt;
        text += unique[i].text;
    }
    return text;
}

QCoro::Task<bool> AXElementsBrowser::press(AXElementRef item)
{
    const AXResult<AXSuccess> done = co_await m_core.perform(AXAction::press, item);
    if (const AXFailure* failure = failureOf(done)) {
        noteTransportFailure(*failure);
        co_return false;
    }
    co_return true;
}

QCoro::Task<std::optional<QList<AXElementRef>>> AXElementsBrowser::menuItemsOf(AXElementRef barItem)
{
    const std::optional<QString> ownRole = co_await stringAttribute(AXAttribute::role, barItem);
    const std::optional<QList<AXElementRef>> kids = co_await children(barItem);
    if (!kids)
        co_return std::nullopt;
    if (ownRole && *ownRole == menuRole) {
        QList<AXElementRef> items = *kids;
        co_return items;
    }
    for (const AXElementRef& child : *kids) {
        const std::optional<QString> role = co_await stringAttribute(AXAttribute::role, child);
        if (!role || *role != menuRole)
            continue;
        co_return co_await children(child);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QList<AXElementRef>>> AXElementsBrowser::editMenuItems(QList<AXElementRef> barItems)
{
    for (const AXElementRef& barItem : barItems) {
        const std::optional<QString> title = co_await stringAttribute(AXAttribute::title, barItem);
        if (!title || !editMenuTitles().contains(*title))
            continue;
        const std::optional<QList<AXElementRef>> items = co_await menuItemsOf(barItem);
        if (items) {
            QList<AXElementRef> found = *items;
            co_return found;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<AXElementRef>> AXElementsBrowser::copyMenuItem(QList<AXElementRef> items)
{
    const QList<AXAttributeRequest> requests = menuItemRequests();
    for (const AXElementRef& item : items) {
        const AXResult<AXAttributeValues> read = co_await m_core.values(requests, item);
        if (const AXFailure* failure = failureOf(read)) {
            noteTransportFailure(*failure);
            continue;
        }
        const AXAttributeValues& values = std::get<AXAttributeValues>(read);
        const std::optional<QString> title = values.string(AXAttribute::title);
        if (isCopyCommandCharacter(values.string(AXAttribute::menuItemCmdChar)) && title
            && copyMenuTitles().contains(*title))
            co_return item;
    }
    co_return std::nullopt;
}

QCoro::Task<bool> AXElementsBrowser::pressCopyMenuItem(AXElementRef application)
{
    const std::optional<AXElementRef> menuBar = co_await elementAttribute(AXAttribute::menuBar, application);
    if (!menuBar)
        co_return false;
    const std::optional<QList<AXElementRef>> barItems = co_await children(*menuBar);
    if (!barItems)
        co_return false;
    const std::optional<QList<AXElementRef>> editItems = co_await editMenuItems(*barItems);
    if (editItems) {
        const std::optional<AXElementRef> copy = co_await copyMenuItem(*editItems);
        if (copy)
            co_return co_await press(*copy);
    }
    for (const AXElementRef& barItem : *barItems) {
        const std::optional<QList<AXElementRef>> items = co_await menuItemsOf(barItem);
        if (!items)
            continue;
        for (const AXElementRef& item : *items) {
            const std::optional<QString> character = co_await stringAttribute(AXAttribute::menuItemCmdChar, item);
            if (isCopyCommandCharacter(character))
                co_return co_await press(item);
        }
    }
    co_return false;
}

} // namespace vorela::readaloud
