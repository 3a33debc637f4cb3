/*
 * Reads loosely typed JSON maps into notice events. textOf flattens a field to text, and both
 * parsers accept an object only when its type matches and its name is not blank.
 */
#include "features/auth/notices/device_notice_events.h"

namespace orbelin::auth {

namespace {

// An absent or null field gives an empty string, which both parsers reject, as a type and as a
// name.
QString textOf(const core::Json& data, const char* key) {
    const auto it = data.find(key);
    if (it == data.end() || it->is_null()) {
        return {};
    }
    if (it->is_string()) {
        return core::json::toQString(*it);
    }
    // Numbers and flags arrive as their text form.
    return QString::fromStdString(it->dump());
}

}  // namespace

std::optional<NewDeviceEvent> parseNewDeviceEvent(const core::Json& data) {
    if (!data.is_object() || textOf(data, "type") != QLatin1String("new_device")) {
        return std::nullopt;
    }
    // Trimming comes before the empty check, so a name of spaces gives no event and an accepted
    // one has no outer spaces.
    const QString name = textOf(data, "name").trimmed();
    if (name.isEmpty()) {
        return std::nullopt;
    }
    return NewDeviceEvent{name};
}

std::optional<LinkRejectedEvent> parseLinkRejectedEvent(const core::Json& data) {
    if (!data.is_object()) {
        return std::nullopt;
    }
    const QString type = textOf(data, "type");
    if (type != QLatin1String("link_rejected") && type != QLatin1String("link.rejected")) {
        return std::nullopt;
    }
    const QString name = textOf(data, "name").trimmed();
    if (name.isEmpty()) {
        return std::nullopt;
    }
    return LinkRejectedEvent{name};
}

}  // namespace orbelin::auth
