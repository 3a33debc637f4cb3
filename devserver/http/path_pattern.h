#pragma once

#include <QtCore/QString>

namespace orbelin::devserver {

// A path glob of faults and request counts: "*" stands for any run of characters within one
// segment (never a "/"), everything else is literal. "/v1/rooms/*/messages" matches
// "/v1/rooms/12/messages" but not "/v1/rooms/12/x/messages"; a pattern without "*" is an
// exact path.
bool pathMatches(const QString& pattern, const QString& path);

}  // namespace orbelin::devserver
