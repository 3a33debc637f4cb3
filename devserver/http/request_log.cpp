/*
 * Answers how many logged requests fit a method and path, tallies how requests ended, and tracks
 * the sockets whose clients are deliberately left waiting.
 */
#include "devserver/http/request_log.h"

#include "devserver/http/path_pattern.h"

namespace orbelin::devserver {

int RequestLog::count(const QString& method, const QString& path) const {
    int n = 0;
    for (const auto& request : requests_) {
        const bool methodMatches =
            method.isEmpty() || request.method.compare(method, Qt::CaseInsensitive) == 0;
        // The caller's path is the pattern and the logged path the candidate, so the argument
        // order matters.
        if (methodMatches && pathMatches(path, request.path)) {
            ++n;
        }
    }
    return n;
}

void RequestLog::noteEnded(Ending ending) {
    switch (ending) {
        case Ending::answered:
            ++answered_;
            break;
        case Ending::held:
            ++held_;
            break;
        case Ending::abandoned:
            ++abandoned_;
            break;
    }
}

void RequestLog::noteHeldOpen(QAbstractSocket* socket) {
    // Each add first drops sockets that were destroyed (a null QPointer) or are no longer
    // connected, which keeps the list from growing with closed connections.
    heldOpen_.removeIf([](const QPointer<QAbstractSocket>& held) {
        return !held || held->state() != QAbstractSocket::ConnectedState;
    });
    heldOpen_.append(socket);
}

int RequestLog::heldOpenCount() const {
    int open = 0;
    for (const QPointer<QAbstractSocket>& socket : heldOpen_) {
        // Checked again here because sockets may have closed since the last noteHeldOpen().
        open += socket && socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    }
    return open;
}

}  // namespace orbelin::devserver
