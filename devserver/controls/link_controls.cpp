/*
 * Approves, expires and lists the link codes kept in DevState; approval reuses approveLinkCode
 * from the routes, while expiry edits the record itself.
 */
#include "devserver/controls/link_controls.h"

#include "devserver/routes/link_routes.h"
#include "devserver/state/dev_state.h"
#include "devserver/state/state_error.h"

namespace orbelin::devserver {

void LinkControls::approve(const QString& code, qint64 userId) {
    approveLinkCode(state_, code, userId);
}

void LinkControls::expire(const QString& code) {
    LinkRecord* link = state_.links().find(code);
    if (!link) {
        throw UnknownRecord("no link code");
    }
    // A code already past pending keeps its status, and the call returns without an error.
    if (link->status == LinkStatus::pending) {
        link->status = LinkStatus::expired;
    }
}

QStringList LinkControls::codes() const {
    return state_.links().codes();
}

}  // namespace orbelin::devserver
