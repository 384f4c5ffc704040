#pragma once

// The values the build writes into the program's configuration: service endpoints, the
// product-analytics write key, the remote-flag client settings and the voice-model key. Read
// on demand; nothing is cached here.

#include <QString>
#include <QUrl>

#include <optional>

namespace vorela {

class EnvironmentConstants
{
public:
    EnvironmentConstants() = delete;

    // Each stops the program with "NO VALUE KEY <key>" when the build did not define the key.
    static QString audioAPIBaseURL();
    static QString growthBookClientCDN();
    static QString growthBookClientID();
    static QString growthBookEncryptionKey();
    static QString voiceTypingWebSocketURL();
    static QString voiceTypingHTTPURL();
    // Stops the program as well when the text is not a URL.
    static QUrl supportHelpCenterURL();

    // None when missing, empty, or the build variable was left unexpanded: analytics is off.
    static std::optional<QString> segmentWriteKey();
    // None when missing; an empty text is returned as it is.
    static std::optional<QString> mlDecryptionKey();

    // Where product-analytics batches and the analytics client's settings come from.
    static QString segmentAPIHost();
    static QString segmentCDNHost();
    // Base URL of the configuration service that receives the install attribution report.
    static QString configurationServiceBaseURL();
};

} // namespace vorela
