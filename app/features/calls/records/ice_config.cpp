/*
 * Reads the relay settings that come with a call and turns them into the JSON configuration of a
 * peer connection. The two halves meet in IceConfig: fromJson normalises the server's looser
 * forms, so peerConnectionConfig can write a fixed shape without checks.
 */
#include "features/calls/records/ice_config.h"

namespace orbelin::calls {

namespace json = core::json;

std::optional<IceConfig> IceConfig::fromJson(const core::Json& value) {
    if (value.is_null()) {
        return std::nullopt;
    }
    const core::Json& object = json::requireObject(value, "ice");
    IceConfig ice;
    // A lone string becomes a list of one, and a missing "urls" leaves the list empty.
    if (const core::Json* urls = json::member(object, "urls")) {
        if (urls->is_string()) {
            ice.urls.append(json::toQString(*urls));
        } else if (urls->is_array()) {
            for (const core::Json& url : *urls) {
                if (!url.is_string()) {
                    json::keyError("urls", "holds a non-string element");
                }
                ice.urls.append(json::toQString(url));
            }
        } else {
            json::keyError("urls", "is not a list");
        }
    }
    ice.username = json::optString(object, "username").value_or(QString());
    ice.credential = json::optString(object, "credential").value_or(QString());
    (void)json::looseInt(object, "ttl");
    // Only "all" permits direct routes; a policy such as "relay" or an unknown word stays
    // relay-only.
    ice.relayOnly = json::enumText(object, "policy") != "all";
    return ice;
}

core::Json peerConnectionConfig(const IceConfig& ice) {
    core::Json urls = core::Json::array();
    for (const QString& url : ice.urls) {
        urls.push_back(url.toStdString());
    }
    core::Json server{{"urls", std::move(urls)},
                      {"username", ice.username.toStdString()},
                      {"credential", ice.credential.toStdString()}};
    // The explicit array() keeps "iceServers" a list even though it holds a single server.
    return core::Json{{"iceServers", core::Json::array({std::move(server)})},
                      {"iceTransportPolicy", ice.relayOnly ? "relay" : "all"},
                      {"sdpSemantics", "unified-plan"},
                      {"bundlePolicy", "max-bundle"}};
}

}  // namespace orbelin::calls
