#pragma once
// Reading and decoding the flow graph, and the value through which the host hands the module its
// services, options and the graph's bytes.

#include "OnboardingFlow/flow_graph.h"
#include "OnboardingFlow/onboarding_resources.h"

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace OnboardingFlow {

// The file exists but cannot be read.
class FlowGraphReadError : public std::runtime_error
{
public:
    FlowGraphReadError(QString path, QString reason);
    const QString& path() const { return m_path; }
    const QString& reason() const { return m_reason; }

private:
    QString m_path;
    QString m_reason;
};

inline const QString authenticationNodeID = QStringLiteral("authentication");
inline const QString welcomeNodeID = QStringLiteral("welcome");
// The host's name for the shipped graph.
inline const QString onboardingFlowGraphName = QStringLiteral("onboarding_flow");

// A stored graph is a file a user or program may have changed: anything larger does not decode.
inline constexpr qsizetype maxFlowGraphBytes = 1024 * 1024;

class FlowGraphLoader
{
public:
    // Any decoding failure: OnboardingFlowError::graphLoadFailed("Failed to decode flow graph: ...").
    OnboardingFlowGraph decode(const QByteArray& data) const;
    // graphLoadFailed("<name>.json not found in bundle") when missing; a read failure is thrown
    // as FlowGraphReadError, unwrapped.
    OnboardingFlowGraph load(const QString& name, const ResourceBundle& bundle) const;
    OnboardingFlowGraph loadFromModuleBundle(const QString& name) const;
};

// The bytes of "<name>.json" in the bundle, undecoded; the same failures as FlowGraphLoader::load.
QByteArray readFlowGraphResource(const QString& name, const ResourceBundle& bundle);

} // namespace OnboardingFlow
