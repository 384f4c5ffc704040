#pragma once

// A stand-in of the user's browser for pages of the loopback stand-ins: loads a page and follows
// its redirects; a redirect to a link of another scheme goes to `openLink`, as the desktop hands
// such a link to the program that handles the scheme. It loads nothing but 127.0.0.1 pages.

#include <QNetworkAccessManager>
#include <QUrl>

#include <functional>
#include <vector>

namespace Platform::ServiceFakes {

class LoopbackBrowser
{
public:
    std::function<void(const QUrl&)> openLink;

    // Starts loading `url`; returns at once.
    void visit(const QUrl& url);
    bool isIdle() const { return m_loading == 0; }
    // The final HTTP status of each finished visit (0 for a page that failed to load), in order.
    const std::vector<int>& statuses() const { return m_statuses; }
    // Every address loaded, redirects included. Holds one-time values: tests only.
    const std::vector<QUrl>& loaded() const { return m_loaded; }

private:
    void load(const QUrl& url, int redirectsLeft);

    QNetworkAccessManager m_network;
    int m_loading = 0;
    std::vector<int> m_statuses;
    std::vector<QUrl> m_loaded;
};

} // namespace Platform::ServiceFakes
