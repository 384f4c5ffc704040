#pragma once
// The main window's content as built: the content view, the page of the current route in its
// slot (made anew at each route change and faded in; a missing page shows its empty state), the header
// accessory and the overlays the slots' makers provide. One per window content. Main thread.

#include "MainShell/main_content_slots.h"

#include "Foundation/log.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>

#include <chrono>
#include <memory>

class QAbstractAnimation;
class QQmlEngine;

namespace vorela {

class DictationFlowIntegrating;
class MainContentViewModel;

class MainContentHost final : public QObject
{
    Q_OBJECT

public:
    // Null when the content view cannot be built (its errors are logged). The host keeps its own
    // copy of `slots`: pages are made at every route change, long after the caller's are gone.
    static QQuickItem* make(QQmlEngine& engine, QQuickItem* parent, MainContentViewModel& viewModel,
                            MainContentSlots slots, std::shared_ptr<DictationFlowIntegrating> dictation);

    // A route change fades the new page in over the one that goes (removed when faded out).
    static constexpr std::chrono::milliseconds pageTransition{150};

    QQuickItem* page() const { return m_page; }

private:
    MainContentHost(QQmlEngine& engine, QQuickItem* root, MainContentViewModel& viewModel, MainContentSlots slots,
                    std::shared_ptr<DictationFlowIntegrating> dictation);
    void showCurrentPage();
    QQuickItem* makePage(QQuickItem* slot);
    QQuickItem* makeEmptyPage(QQuickItem* slot, const QString& title);
    void makeOverlays();
    static QAbstractAnimation* fade(QQuickItem* page, qreal to);

    fdn::Logger m_logger{QStringLiteral("MainContentView")};
    QQmlEngine& m_engine;
    QQuickItem* m_root;
    MainContentViewModel& m_viewModel;
    const MainContentSlots m_slots;
    std::shared_ptr<DictationFlowIntegrating> m_dictation;
    QPointer<QQuickItem> m_pageSlot;
    QPointer<QQuickItem> m_accessorySlot;
    QPointer<QQuickItem> m_overlaySlot;
    QPointer<QQuickItem> m_page;
    QPointer<QQuickItem> m_accessory;
    QString m_pageItem;
};

} // namespace vorela
