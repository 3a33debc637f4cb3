#pragma once

#include "devserver/http/recorded_request.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtNetwork/QAbstractSocket>

namespace orbelin::devserver {

// Every request the server read, in arrival order, kept until cleared, and how many of
// them have had their answer: tests wait on those counts instead of on time.
class RequestLog {
public:
    void append(const RecordedRequest& request) {
        requests_.append(request);
        ++read_;
    }
    void clear() { requests_.clear(); }
    const QList<RecordedRequest>& all() const { return requests_; }

    // Requests with this method and path (a pattern, as faults have); an empty method
    // counts every method.
    int count(const QString& method, const QString& path) const;

    // How a request read here ended on the transport.
    enum class Ending {
        answered,   // the answer went out (whole, cut or slowly) or the connection dropped
        held,       // left unanswered on purpose
        abandoned,  // its client went away before a late answer
    };
    void noteEnded(Ending ending);
    // The client on this connection is left waiting on purpose (no answer, or one that
    // stalls) for as long as the connection stays open.
    void noteHeldOpen(QAbstractSocket* socket);
    // Since the server started; clear() keeps these.
    int answeredCount() const { return answered_; }
    // Read and not yet ended: answers still to come.
    int waitingCount() const { return read_ - answered_ - held_ - abandoned_; }
    // Clients left waiting on purpose whose connection is still open.
    int heldOpenCount() const;

private:
    QList<RecordedRequest> requests_;
    int read_ = 0;
    int answered_ = 0;
    int held_ = 0;
    int abandoned_ = 0;
    QList<QPointer<QAbstractSocket>> heldOpen_;
};

}  // namespace orbelin::devserver
