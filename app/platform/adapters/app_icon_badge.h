#pragma once

#include "core/runtime/provider.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace orbelin::platform {

// The count on the app's icon.
class AppIconBadge {
public:
    virtual ~AppIconBadge() = default;
    virtual QCoro::Task<void> clear() = 0;
};

// This build shows no icon badge.
class NoAppIconBadge final : public AppIconBadge {
public:
    QCoro::Task<void> clear() override { co_return; }
};

inline const core::Provider<AppIconBadge> appIconBadgeProvider{
    "appIconBadge", [](core::Ref&) -> std::shared_ptr<AppIconBadge> {
        return std::make_shared<NoAppIconBadge>();
    }};

}  // namespace orbelin::platform
