// Reads another application's accessibility tree for text extraction: an element's selected
// text, selected text anywhere below an element within a node and time budget, a selection
// spread over the pages of a paginated text area, and the press of the Copy menu item. Nothing
// here throws: a failed read answers nothing, and the last failure that shows the channel to the
// application itself failed is kept for the caller to report.
#pragma once

#include "AccessibilityKit/ax_element_core.h"

#include "Foundation/clock.h"

#include <QSet>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace vorela::readaloud {

using AccessibilityKit::AXElementRef;
using AccessibilityKit::AXFailure;

// One search's allowance of nodes and time, shared by every level of it.
class SearchBudget
{
public:
    SearchBudget(int nodes, fdn::Duration limit, fdn::Clock& clock = fdn::defaultClock());

    int nodesRemaining() const;
    // Out of nodes, or at or past the deadline.
    bool isSpent() const;
    // Counts one visited node; never below zero.
    void consumeNode();

private:
    mutable std::mutex m_mutex;
    int m_nodesRemaining;
    fdn::UptimeInstant m_deadline;
    fdn::Clock& m_clock;
};

// One page's part of a selection, in UTF-16 units.
struct PagedSelectionSlice
{
    qint64 location = 0;
    qint64 length = 0;
    QString text;
    bool operator==(const PagedSelectionSlice&) const = default;
};

class AXElementsBrowserType
{
public:
    virtual ~AXElementsBrowserType() = default;

    virtual QCoro::Task<std::optional<QString>> selectedText(AXElementRef element) = 0;
    virtual QCoro::Task<std::optional<QString>> searchSubtree(AXElementRef element, int depth, int maxDepth,
                                                              std::shared_ptr<SearchBudget> budget) = 0;
    virtual QCoro::Task<std::optional<QString>> pagedSelectionText(AXElementRef focused) = 0;
    // True exactly when a press of a Copy menu item succeeded.
    virtual QCoro::Task<bool> pressCopyMenuItem(AXElementRef application) = 0;
    // An element-valued attribute through the browser's core; a failure is noted.
    virtual QCoro::Task<std::optional<AXElementRef>> elementAttribute(QString attribute, AXElementRef element) = 0;
    virtual QCoro::Task<std::optional<QString>> stringAttribute(QString attribute, AXElementRef element) = 0;

    virtual void resetTransportFailure() = 0;
    virtual std::optional<AXFailure> lastTransportFailure() const = 0;
    // Keeps `failure` when it is of the transport class; drops the others.
    virtual void noteTransportFailure(AXFailure failure) = 0;
};

class AXElementsBrowser final : public AXElementsBrowserType
{
public:
    // `clock` gives the budgets' deadlines.
    explicit AXElementsBrowser(AccessibilityKit::AXElementCore& core, fdn::Clock& clock = fdn::defaultClock());

    QCoro::Task<std::optional<QString>> selectedText(AXElementRef element) override;
    QCoro::Task<std::optional<QString>> searchSubtree(AXElementRef element, int depth, int maxDepth,
                                                      std::shared_ptr<SearchBudget> budget) override;
    QCoro::Task<std::optional<QString>> pagedSelectionText(AXElementRef focused) override;
    QCoro::Task<bool> pressCopyMenuItem(AXElementRef application) override;
    QCoro::Task<std::optional<AXElementRef>> elementAttribute(QString attribute, AXElementRef element) override;
    QCoro::Task<std::optional<QString>> stringAttribute(QString attribute, AXElementRef element) override;

    void resetTransportFailure() override;
    std::optional<AXFailure> lastTransportFailure() const override;
    void noteTransportFailure(AXFailure failure) override;

    static const QSet<QString>& searchableRoles();
    static const QSet<QString>& editMenuTitles();
    static const QSet<QString>& copyMenuTitles();
    // The slices joined when they form one continuous selection; nothing otherwise.
    static std::optional<QString> assembledText(QList<PagedSelectionSlice> slices);

private:
    QCoro::Task<std::optional<QList<AXElementRef>>> children(AXElementRef element);
    QCoro::Task<std::optional<AXElementRef>> ancestor(AXElementRef element, QString role, int maxLevels);
    QCoro::Task<std::optional<AXElementRef>> firstTextArea(AXElementRef element, int remainingDepth,
                                                           std::shared_ptr<SearchBudget> budget);
    // The items of the menu a menu-bar item opens: its own children when it is a menu itself
    // (GTK), else those of its first child menu.
    QCoro::Task<std::optional<QList<AXElementRef>>> menuItemsOf(AXElementRef barItem);
    QCoro::Task<std::optional<QList<AXElementRef>>> editMenuItems(QList<AXElementRef> barItems);
    QCoro::Task<std::optional<AXElementRef>> copyMenuItem(QList<AXElementRef> items);
    QCoro::Task<bool> press(AXElementRef item);

    AccessibilityKit::AXElementCore& m_core;
    fdn::Clock& m_clock;
    mutable std::mutex m_failureMutex;
    std::optional<AXFailure> m_transportFailure;
};

} // namespace vorela::readaloud
