/*
 * Thin front to a RequestLog owned elsewhere: each call is passed straight on, so the log alone
 * holds the requests and counts, and clear() acts on that shared log.
 */
#include "devserver/controls/request_controls.h"

#include "devserver/http/request_log.h"

namespace orbelin::devserver {

QList<RecordedRequest> RequestControls::all() const {
    return log_.all();
}

void RequestControls::clear() {
    log_.clear();
}

int RequestControls::count(const QString& method, const QString& path) const {
    return log_.count(method, path);
}

int RequestControls::answeredCount() const {
    return log_.answeredCount();
}

int RequestControls::waitingCount() const {
    return log_.waitingCount();
}

int RequestControls::heldOpenCount() const {
    return log_.heldOpenCount();
}

}  // namespace orbelin::devserver
