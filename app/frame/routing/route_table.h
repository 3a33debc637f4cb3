#pragma once

#include <QtCore/QString>

#include <memory>
#include <vector>

namespace orbelin::frame {

// How a route's page is shown. The adaptive kinds are dialog-like from the wide layout's
// width on (ui::kWideLayoutWidth), full pages below.
enum class PageKind { page, adaptiveModal, adaptivePanel };

// One entry of the route tree. Paths are static; arguments travel in the query.
struct RouteDef {
    QString path;    // full path, "/home/chats/room"
    QString screen;  // the screen built for it: "ChatRoomScreen"
    PageKind kind = PageKind::page;
    int branch = -1;   // the home shell branch it lives in, -1 for a top-level route
    QString keyParam;  // the query parameter the screen is keyed by, empty for none
    const RouteDef* parent = nullptr;
};

// The app's routes: the top-level screens, the home shell's four branches with their
// children, and the two dialog-like top-level routes.
class RouteTable {
public:
    static const RouteTable& app();

    // The route of a path and its ancestors, root first; empty when nothing matches.
    std::vector<const RouteDef*> match(const QString& path) const;
    const RouteDef* find(const QString& path) const;
    // The root route of a home shell branch (0 to 3).
    const RouteDef& branchRoot(int branch) const;
    const std::vector<std::unique_ptr<RouteDef>>& routes() const { return routes_; }

    static constexpr int kBranchCount = 4;

private:
    RouteTable();
    const RouteDef* add(QString path, QString screen, PageKind kind = PageKind::page,
                        const RouteDef* parent = nullptr, int branch = -1, QString keyParam = {});

    std::vector<std::unique_ptr<RouteDef>> routes_;
    const RouteDef* branchRoots_[kBranchCount] = {};
};

}  // namespace orbelin::frame
