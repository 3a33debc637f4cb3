/*
 * Keeps routes in the order they were added and hands a request to the first one whose path and
 * method both fit. A pattern is split on "/" when it is added and a request path once per
 * dispatch, then the two lists are compared segment by segment.
 */
#include "devserver/http/router.h"

namespace orbelin::devserver {

namespace {

// Empty parts are kept: "/a" gives two segments and "/a/" three, so a trailing slash makes a
// different path.
QStringList segmentsOf(const QString& path) {
    return path.split(QLatin1Char('/'));
}

bool isCapture(const QString& segment) {
    // The size check leaves "{}" a literal segment, since it has no name to capture.
    return segment.size() > 2 && segment.startsWith(QLatin1Char('{')) &&
           segment.endsWith(QLatin1Char('}'));
}

}  // namespace

void Router::add(const QString& method, const QString& pattern, RouteHandler handler) {
    routes_.append(Route{method, segmentsOf(pattern), std::move(handler)});
}

bool Router::match(const Route& route, const QStringList& path, QHash<QString, QString>* params) {
    if (route.segments.size() != path.size()) {
        return false;
    }
    QHash<QString, QString> captured;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QString& segment = route.segments.at(i);
        if (isCapture(segment)) {
            if (path.at(i).isEmpty()) {
                return false;
            }
            // Strips the braces: "{roomId}" has 8 characters, so mid(1, 6) gives "roomId".
            captured.insert(segment.mid(1, segment.size() - 2), path.at(i));
        } else if (segment != path.at(i)) {
            return false;
        }
    }
    *params = std::move(captured);
    return true;
}

std::optional<Reply> Router::dispatch(const RecordedRequest& request) const {
    const QStringList path = segmentsOf(request.path);
    bool pathKnown = false;
    for (const auto& route : routes_) {
        QHash<QString, QString> params;
        if (!match(route, path, &params)) {
            continue;
        }
        // A wrong method doesn't stop the search, as a later route may share the path.
        pathKnown = true;
        if (route.method.compare(request.method, Qt::CaseInsensitive) == 0) {
            return route.handler(RouteRequest{request, std::move(params)});
        }
    }
    if (pathKnown) {
        return errorReply(405, "METHOD_NOT_ALLOWED", QStringLiteral("Method not allowed"));
    }
    return std::nullopt;
}

}  // namespace orbelin::devserver
