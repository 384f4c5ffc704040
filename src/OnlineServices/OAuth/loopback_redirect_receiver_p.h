#pragma once

// How the loopback redirect receiver reads a request: internal to the module, shared with its
// fuzz target.

#include <QByteArray>
#include <QUrl>

namespace Platform {

struct RedirectRequest
{
    enum class Kind {
        incomplete, // no blank line yet, within the limit
        tooLarge, // no blank line within the limit
        badRequest, // no "<method> /<target> HTTP/1.x" request line
        notGet,
        notFound, // a target other than "/" or not a valid URL
        redirect, // GET / with the answer in `target`'s query
    };
    Kind kind = Kind::incomplete;
    QUrl target; // http://127.0.0.1/?<query> for a redirect
};

// `buffer` is everything the connection has sent so far.
RedirectRequest readRedirectRequest(const QByteArray& buffer, qsizetype maxRequestBytes);

} // namespace Platform
