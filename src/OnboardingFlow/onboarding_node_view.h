#pragma once
// What the root view shows for one screen node: the QML view type of the screen, its view model
// (shared with the builder's cache) and the per-call values (the back action, arguments). Main
// thread.

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace OnboardingFlow {

class OnboardingNodeView final : public QObject
{
    Q_OBJECT
    // The screen's QML type, "OnboardingWelcomeNodeView" for example; empty: nothing to show.
    Q_PROPERTY(QString viewType READ viewType CONSTANT)
    Q_PROPERTY(QObject* viewModel READ viewModel CONSTANT)
    Q_PROPERTY(QString nodeID READ nodeID CONSTANT)
    Q_PROPERTY(bool hasBack READ hasBack CONSTANT)
    Q_PROPERTY(QVariantMap arguments READ arguments CONSTANT)

public:
    OnboardingNodeView(QString viewType, QString nodeID, std::shared_ptr<QObject> viewModel,
                       std::function<void()> onBack, QVariantMap arguments = {}, QObject* parent = nullptr);
    ~OnboardingNodeView() override;

    const QString& viewType() const { return m_viewType; }
    QObject* viewModel() const { return m_viewModel.get(); }
    const std::shared_ptr<QObject>& sharedViewModel() const { return m_viewModel; }
    const QString& nodeID() const { return m_nodeID; }
    bool hasBack() const { return static_cast<bool>(m_onBack); }
    const QVariantMap& arguments() const { return m_arguments; }

    // The flow's back action; nothing without one.
    Q_INVOKABLE void back() const;

private:
    QString m_viewType;
    QString m_nodeID;
    std::shared_ptr<QObject> m_viewModel;
    std::function<void()> m_onBack;
    QVariantMap m_arguments;
};

} // namespace OnboardingFlow
