/*
 * Describes what the link sign-in panel shows as one value, with exactly one alternative at a time
 * and waiting as the default, being first in the variant.
 */
#pragma once

#include <QtCore/QString>

#include <variant>

namespace orbelin::auth {

// No code to show yet (a spinner).
struct LinkPanelWaiting {
    friend bool operator==(const LinkPanelWaiting&, const LinkPanelWaiting&) = default;
};
struct LinkCodeShown {
    QString code;
    friend bool operator==(const LinkCodeShown&, const LinkCodeShown&) = default;
};
// The backend has no QR sign-in.
struct LinkUnsupported {
    friend bool operator==(const LinkUnsupported&, const LinkUnsupported&) = default;
};
struct LinkFailed {
    // True only for a failure of ApiError kind network; an unreadable answer, for one, leaves it
    // false.
    bool network = false;
    friend bool operator==(const LinkFailed&, const LinkFailed&) = default;
};
struct LinkApprovedState {
    friend bool operator==(const LinkApprovedState&, const LinkApprovedState&) = default;
};

using LinkPanelState =
    std::variant<LinkPanelWaiting, LinkCodeShown, LinkUnsupported, LinkFailed, LinkApprovedState>;

}  // namespace orbelin::auth
