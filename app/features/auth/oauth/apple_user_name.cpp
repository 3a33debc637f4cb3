/*
 * Pulls a display name out of an optional JSON text. A wrong shape at either object level, or no
 * usable part, ends in none rather than an error.
 */
#include "features/auth/oauth/apple_user_name.h"

#include "core/base/json.h"

#include <QtCore/QStringList>

namespace orbelin::auth {

std::optional<QString> parseAppleUserName(const std::optional<QString>& user) {
    if (!user || user->isEmpty()) {
        return std::nullopt;
    }
    const QByteArray text = user->toUtf8();
    const std::optional<core::Json> parsed = core::json::tryParse(text);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    const auto name = parsed->find("name");
    if (name == parsed->end() || !name->is_object()) {
        return std::nullopt;
    }
    QStringList parts;
    // The fixed key order puts the first name in front. A part that is not text is skipped alone:
    // {"firstName":" Ada ","lastName":5} still gives "Ada".
    for (const char* key : {"firstName", "lastName"}) {
        const auto part = name->find(key);
        if (part == name->end() || !part->is_string()) {
            continue;
        }
        const QString trimmed = QString::fromStdString(part->get<std::string>()).trimmed();
        if (!trimmed.isEmpty()) {
            parts.append(trimmed);
        }
    }
    if (parts.isEmpty()) {
        return std::nullopt;
    }
    return parts.join(QLatin1Char(' '));
}

}  // namespace orbelin::auth
