#pragma once

#include "core/runtime/provider.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>

namespace orbelin::platform {

// Asks the platform's video compressor to delete all of its cached files.
using ClearVideoToolsCache = std::function<QCoro::Task<void>()>;

// This build has no native video compressor to ask.
class VideoToolsUnsupported : public std::exception {
public:
    const char* what() const noexcept override { return "VideoToolsUnsupported"; }
};

QCoro::Task<void> clearDesktopVideoToolsCache();

inline const core::Provider<ClearVideoToolsCache> clearVideoToolsCacheProvider{
    "clearVideoToolsCache", [](core::Ref&) {
        return std::make_shared<ClearVideoToolsCache>(clearDesktopVideoToolsCache);
    }};

}  // namespace orbelin::platform
