/*
 * Turns a device descriptor into the JSON object that the token refresh sends as "device", with
 * the kind written by name.
 */
#include "core/api/device_descriptor.h"

namespace orbelin::core {

core::Json DeviceDescriptor::toJson() const {
    core::Json json = core::Json::object();
    json["kind"] = core::json::fromQString(sessionKindName(kind));
    json["installId"] = core::json::fromQString(installId);
    json["name"] = core::json::fromQString(name);
    json["platform"] = core::json::fromQString(platform);
    return json;
}

}  // namespace orbelin::core
