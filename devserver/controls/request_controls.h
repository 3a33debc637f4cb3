#pragma once

#include "devserver/http/recorded_request.h"

#include <QtCore/QList>
#include <QtCore/QString>

namespace orbelin::devserver {

class RequestLog;

// What clients sent: every request outside /test/, in arrival order, until cleared.
class RequestControls {
public:
    explicit RequestControls(RequestLog& log) : log_(log) {}

    QList<RecordedRequest> all() const;
    void clear();
    // Requests with this method and path pattern (as faults match); an empty method counts
    // every method.
    int count(const QString& method, const QString& path) const;
    // Requests answered so far (clear() keeps the count), those whose answer is still to
    // come, and the clients left waiting on purpose on a connection still open: what tests
    // wait on instead of time.
    int answeredCount() const;
    int waitingCount() const;
    int heldOpenCount() const;

private:
    RequestLog& log_;
};

}  // namespace orbelin::devserver
