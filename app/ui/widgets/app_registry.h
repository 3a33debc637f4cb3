#pragma once

#include "core/runtime/provider.h"
#include "core/runtime/service_container.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/page_args.h"

#include <QtCore/QHash>
#include <QtCore/QString>

#include <functional>
#include <vector>

class QWidget;

namespace orbelin::ui {

// What a routed screen is built from: the page that matched, the navigator to move with and
// the container to watch services in.
struct ScreenContext {
    const PageArgs& page;
    Navigator& navigator;
    core::ServiceContainer& container;
};

using ScreenBuilder = std::function<QWidget*(const ScreenContext&)>;

// Wraps the routed page in one app-wide overlay host and returns the wrapper.
using OverlayHost = std::function<QWidget*(QWidget* child, Navigator& navigator, core::Ref& ref)>;

// Made at once and kept while the window stands (a listener that does nothing keeps a
// provider's service alive): background services such as the chat engine.
using KeptService = std::function<void(core::Ref& ref)>;

// What the features add to the app's window: each feature's registration function puts its
// screens (by the route table's screen names), its overlays and the services it keeps alive
// here, and fills the extension points other features declare. The root view builds from it.
class AppRegistry {
public:
    explicit AppRegistry(core::ServiceContainer& container) : container_(container) {}

    core::ServiceContainer& container() const { return container_; }

    void addScreen(const QString& screen, ScreenBuilder builder);
    bool hasScreen(const QString& screen) const { return screens_.contains(screen); }
    // The screen, or null when none is registered (or its builder made none).
    QWidget* buildScreen(const QString& screen, const ScreenContext& context) const;

    // Overlays wrap the page in the order added: the first added is the outermost.
    void addOverlay(OverlayHost host) { overlays_.push_back(std::move(host)); }
    const std::vector<OverlayHost>& overlays() const { return overlays_; }

    void keepAlive(KeptService service) { kept_.push_back(std::move(service)); }
    const std::vector<KeptService>& keptServices() const { return kept_; }

    // An extension point: a provider declared by the feature that reads it (a hook, an
    // opener, a list of entries), filled here by the feature that supplies it.
    template <typename T>
    T& extension(const core::Provider<T>& point) const {
        return *container_.read(point);
    }

private:
    core::ServiceContainer& container_;
    QHash<QString, ScreenBuilder> screens_;
    std::vector<OverlayHost> overlays_;
    std::vector<KeptService> kept_;
};

}  // namespace orbelin::ui
