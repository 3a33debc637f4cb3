#pragma once

#include "devserver/state/sessions.h"

#include <QtCore/QString>

namespace orbelin::devserver {

class DevState;
class Router;

// POST /v1/auth/link/start, /poll (no bearer), /inspect and /approve (the approver's bearer).
void addLinkRoutes(Router& router, DevState& state);

// Approves a pending code for the user: a new session with the start's device, handed out
// by the next poll. Throws UnknownRecord for an unknown, expired or spent code.
SessionTokens approveLinkCode(DevState& state, const QString& code, qint64 userId);

}  // namespace orbelin::devserver
