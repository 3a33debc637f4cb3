#pragma once

#include "frame/routing/route_table.h"
#include "ui/navigation/location.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/page_args.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <any>
#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace orbelin::frame {

// One page of a navigation stack: what matched, with its arguments (location, parsed,
// extra).
struct PageEntry : ui::PageArgs {
    enum class Kind { route, shell, error };

    Kind kind = Kind::route;
    const RouteDef* route = nullptr;  // none for the shell and the error page
    QString pageKey;                  // unique per match
    QString error;                    // the error page's message

    QString matchedLocation() const;
    // The screen's identity inside its stack: the route and the keyed argument's text.
    bool sameScreenAs(const PageEntry& other) const;
};

// The app's router: maps locations onto the route table, keeps one stack at the top level
// (where the home shell is one page) and one stack per shell branch, and runs the guard
// before every navigation and when asked to refresh (authentication changes). More than
// `kRedirectLimit` redirects in a row for one navigation show the error page.
class AppRouter : public QObject, public ui::Navigator {
    Q_OBJECT
public:
    static constexpr int kRedirectLimit = 5;

    // Given the matched location (or the path of a location that matched nothing): where to
    // go instead, or none.
    using Guard = std::function<std::optional<QString>(const QString& matched)>;

    AppRouter(const RouteTable& table, Guard guard, QString initialLocation,
              QObject* parent = nullptr);

    void go(const QString& location, std::any extra = {}) override;
    void push(const QString& location, std::any extra = {}) override;
    void pop() override;
    bool canPop() const override;
    QString location() const override;
    bool hasScreen(const QString& location) const override;
    QString locationBelow() const override;
    // Which screens exist, by the route table's screen names; none: every screen does.
    void setScreenCheck(std::function<bool(const QString& screen)> check) {
        screenCheck_ = std::move(check);
    }

    // A back gesture: pops when possible, else leaves a shell branch other than the first
    // for the first. False when nothing happened.
    bool back();
    // Shows a shell branch: its stack as it was left, or reset to its root when it is the
    // one showing (or `resetToRoot`).
    void goBranch(int index, bool resetToRoot = false);
    // Runs the guard again for the location shown (the authentication state changed).
    void refresh();

    const std::vector<PageEntry>& rootStack() const { return root_; }
    const std::vector<PageEntry>& branchStack(int index) const { return branches_.at(index); }
    int currentBranch() const { return currentBranch_; }
    // The location of a shell branch's root ("/home/chats" for 0).
    QString branchRootLocation(int index) const { return table_.branchRoot(index).path; }
    bool showsShell() const;
    // The page whose location is shown now (the top of the root stack or of the branch).
    const PageEntry& top() const;

Q_SIGNALS:
    // After each navigation that changed a stack.
    void changed();

private:
    enum class Mode { go, push };

    void navigate(QString location, std::any extra, Mode mode);
    void apply(const std::vector<const RouteDef*>& chain, const QString& location,
               const ui::Location& parsed, std::any extra, Mode mode);
    void showError(const QString& location, const QString& message);
    PageEntry entryFor(const RouteDef* route, const QString& location, const ui::Location& parsed,
                       std::any extra);
    PageEntry shellEntry();
    void ensureBranch(int index);
    void clearBranches();
    // Keeps the root stack up to the shell (creating it when missing).
    void closePagesOverShell();
    void reconcile(std::vector<PageEntry>& stack, std::vector<PageEntry> next);

    const RouteTable& table_;
    Guard guard_;
    std::function<bool(const QString& screen)> screenCheck_;
    std::vector<PageEntry> root_;
    std::array<std::vector<PageEntry>, RouteTable::kBranchCount> branches_;
    int currentBranch_ = 0;
    quint64 nextKey_ = 0;
};

}  // namespace orbelin::frame
