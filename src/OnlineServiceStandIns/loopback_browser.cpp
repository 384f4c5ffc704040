#include "OnlineServiceStandIns/loopback_browser.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace Platform::ServiceFakes {

void LoopbackBrowser::visit(const QUrl& url)
{
    ++m_loading;
    load(url, 10);
}

void LoopbackBrowser::load(const QUrl& url, int redirectsLeft)
{
    if (url.host() != QLatin1String("127.0.0.1")
        || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        m_statuses.push_back(0);
        --m_loading;
        return;
    }
    m_loaded.push_back(url);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = m_network.get(request);
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, url, redirectsLeft] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QUrl next = url.resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
        if (status >= 300 && status < 400 && next.isValid() && redirectsLeft > 0) {
            if (next.scheme() == QLatin1String("http") || next.scheme() == QLatin1String("https")) {
                load(next, redirectsLeft - 1);
                return;
            }
            if (openLink)
                openLink(next);
        }
        m_statuses.push_back(status);
        --m_loading;
    });
}

} // namespace Platform::ServiceFakes
