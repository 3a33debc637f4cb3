#pragma once

#include "devserver/http/reply.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <utility>

namespace orbelin::devserver {

// A small HTML error page, as the providers show for a malformed authorisation request.
Reply htmlErrorPage(int status, const QString& error, const QString& detail);

// A redirect with an empty body.
Reply redirectReply(int status, const QByteArray& location);

// A page whose form posts the hidden fields to `action` by itself in a browser (and on a
// button press without scripts). Every text is escaped.
Reply autoPostPage(const QString& action, const QList<std::pair<QString, QString>>& fields);

}  // namespace orbelin::devserver
