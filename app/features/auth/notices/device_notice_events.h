#pragma once

#include "core/base/json.h"

#include <QtCore/QString>

#include <optional>

namespace orbelin::auth {

// Another device signed in to the account.
struct NewDeviceEvent {
    QString name;
    friend bool operator==(const NewDeviceEvent&, const NewDeviceEvent&) = default;
};

// A computer this phone linked answered "No" on its confirmation.
struct LinkRejectedEvent {
    QString name;
    friend bool operator==(const LinkRejectedEvent&, const LinkRejectedEvent&) = default;
};

// A push's data map of type "new_device" with a non-blank name (a number is taken as its
// text); anything else gives none.
std::optional<NewDeviceEvent> parseNewDeviceEvent(const core::Json& data);

// A push of type "link_rejected" or a socket frame of type "link.rejected", same name rule.
std::optional<LinkRejectedEvent> parseLinkRejectedEvent(const core::Json& data);

}  // namespace orbelin::auth
