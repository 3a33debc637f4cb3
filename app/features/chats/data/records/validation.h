#pragma once

#include "features/chats/data/records/enums.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace orbelin::chats {

// Exactly 5 decimals, then trailing zeros (and a bare point) removed: 106.9, 106, -0.
QString formatCoordinate(double value);

// The first problem of a poll draft, or none when it may be sent.
std::optional<PollProblem> validatePoll(const QString& question, const QStringList& options);

// Length in Unicode code points (a surrogate pair counts once).
qsizetype codePointCount(QStringView text);

}  // namespace orbelin::chats
