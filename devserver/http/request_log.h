#pragma once

#include "devserver/http/recorded_request.h"

#include <QtCore/QList>

namespace orbelin::devserver {

// Every request the server read, in arrival order, kept until cleared.
class RequestLog {
public:
    void append(const RecordedRequest& request) { requests_.append(request); }
    void clear() { requests_.clear(); }
    const QList<RecordedRequest>& all() const { return requests_; }

    // Requests with this method and path (a pattern, as faults have); an empty method
    // counts every method.
    int count(const QString& method, const QString& path) const;

private:
    QList<RecordedRequest> requests_;
};

}  // namespace orbelin::devserver
