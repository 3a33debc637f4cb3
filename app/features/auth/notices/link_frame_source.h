#pragma once

#include "core/base/json.h"
#include "core/runtime/provider.h"

#include <QtCore/QObject>

namespace orbelin::auth {

// The "link.rejected" frames of the current chat engine's socket.
class LinkFrameSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void linkFrame(const orbelin::core::Json& frame);
};

// The link-frame source of the current chat engine; none while no engine runs (always, on
// this build so far). The provider changes with the engine.
extern const core::Provider<LinkFrameSource> linkFrameSourceProvider;

}  // namespace orbelin::auth
