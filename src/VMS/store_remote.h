#pragma once

// The store's loads from the catalogue service. A failure is reported once and becomes nothing;
// only the several-scope load passes its error on, after reporting it.

#include "VMS/store_logging.h"
#include "VMS/store_voice_observable.h"
#include "VMSNetworking/vms_api.h"

#include <QHash>
#include <QList>

#include <optional>

namespace vms {

class VMSStoreRemote
{
public:
    // Neither is owned; `logger` may be null.
    VMSStoreRemote(const VMSNetworking::VMSAPI* api, VMSStoreLogging* logger);

    // The personal list is asked for only while someone is signed in.
    QCoro::Task<std::optional<QList<VMSVoice>>> loadFromRemote(VMSScope scope, bool hasCurrentUser) const;
    QCoro::Task<QHash<VMSScope, QList<VMSVoice>>> loadFromRemote(QList<VMSScope> scopes, bool hasCurrentUser) const;
    QCoro::Task<std::optional<QHash<VMSScope, QList<VMSVoice>>>> loadFromRemoteOrNil(QList<VMSScope> scopes,
                                                                                     bool hasCurrentUser) const;

private:
    const VMSNetworking::VMSAPI* m_api;
    VMSStoreLogging* m_logger;
};

} // namespace vms
