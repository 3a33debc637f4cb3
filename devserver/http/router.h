#pragma once

#include "devserver/http/recorded_request.h"
#include "devserver/http/reply.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

namespace orbelin::devserver {

struct RouteRequest {
    const RecordedRequest& http;
    QHash<QString, QString> params;  // the path's "{name}" segments

    QString param(const QString& name) const { return params.value(name); }
};

using RouteHandler = std::function<Reply(const RouteRequest&)>;

// Method + path pattern to handler. Patterns are literal segments and "{name}" captures,
// e.g. "/v1/chats/{roomId}/messages"; the first route added that matches wins.
class Router {
public:
    void add(const QString& method, const QString& pattern, RouteHandler handler);

    // Nothing when no pattern matches the path; 405 when the path is known but the method
    // is not. Handlers may throw; the caller turns that into a 500.
    std::optional<Reply> dispatch(const RecordedRequest& request) const;

private:
    struct Route {
        QString method;
        QStringList segments;
        RouteHandler handler;
    };

    static bool match(const Route& route, const QStringList& path, QHash<QString, QString>* params);

    QList<Route> routes_;
};

}  // namespace orbelin::devserver
