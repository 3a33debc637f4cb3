#pragma once

#include "core/l10n/user_facing_error.h"

#include <exception>

namespace orbelin::core {

// A picked image could not be read or compressed; it has its own sentence.
class ImageUnreadable : public std::exception, public UserFacingError {
public:
    const char* what() const noexcept override { return "ImageUnreadable"; }
    std::optional<QString> userText(const AppLocalizations& texts) const override;
};

}  // namespace orbelin::core
