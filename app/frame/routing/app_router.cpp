/*
 * Turns locations into stacks of pages. navigate() matches a location, lets the guard redirect it
 * and passes the outcome to apply() or showError(). root_ holds the full pages and at most one
 * shell entry, which stands for the branch stacks: with the shell on top, the page on view is the
 * last one of the current branch. changed() is sent after the stacks are settled, so a listener
 * can read them at once.
 */
#include "frame/routing/app_router.h"

#include "frame/routing/routing_log.h"

#include <algorithm>

namespace orbelin::frame {

// This is what the guard is asked about: the route's own path, whatever the parameters of the
// actual location; an entry without a route gives its parsed path.
QString PageEntry::matchedLocation() const {
    return route ? route->path : parsed.path;
}

// Decides whether a page keeps its widget in reconcile(). For a route with a key parameter, values
// 7 and 8 are two screens; any other difference in the location leaves it the same screen.
bool PageEntry::sameScreenAs(const PageEntry& other) const {
    if (kind != other.kind || route != other.route) {
        return false;
    }
    if (kind == Kind::error) {
        return location == other.location && error == other.error;
    }
    if (!route || route->keyParam.isEmpty()) {
        return true;
    }
    return parsed.param(route->keyParam) == other.parsed.param(route->keyParam);
}

// Navigates at once, so the guard must be ready to answer before the router is built.
AppRouter::AppRouter(const RouteTable& table, Guard guard, QString initialLocation, QObject* parent)
    : QObject(parent), table_(table), guard_(std::move(guard)) {
    navigate(initialLocation.isEmpty() || initialLocation == QLatin1String("/")
                 ? QStringLiteral("/splash")
                 : std::move(initialLocation),
             {}, Mode::go);
}

void AppRouter::go(const QString& location, std::any extra) {
    navigate(location, std::move(extra), Mode::go);
}

void AppRouter::push(const QString& location, std::any extra) {
    navigate(location, std::move(extra), Mode::push);
}

bool AppRouter::showsShell() const {
    return !root_.empty() && root_.back().kind == PageEntry::Kind::shell;
}

// Needs a non-empty root_ and, with the shell on top, a non-empty current branch; location() and
// refresh() check root_ first.
const PageEntry& AppRouter::top() const {
    if (showsShell()) {
        return branches_.at(currentBranch_).back();
    }
    return root_.back();
}

QString AppRouter::location() const {
    return root_.empty() ? QString() : top().location;
}

bool AppRouter::hasScreen(const QString& location) const {
    const RouteDef* route = table_.find(ui::parseLocation(location).path);
    // With no screen check set, a known route is enough.
    return route && (!screenCheck_ || screenCheck_(route->screen));
}

QString AppRouter::locationBelow() const {
    if (showsShell() && branches_.at(currentBranch_).size() > 1) {
        const std::vector<PageEntry>& branch = branches_.at(currentBranch_);
        return branch[branch.size() - 2].location;
    }
    if (root_.size() < 2) {
        return {};
    }
    const PageEntry& below = root_[root_.size() - 2];
    // Popping onto the shell shows the top of its current branch.
    return below.kind == PageEntry::Kind::shell ? branches_.at(currentBranch_).back().location
                                                : below.location;
}

bool AppRouter::canPop() const {
    if (showsShell()) {
        return branches_.at(currentBranch_).size() > 1 || root_.size() > 1;
    }
    return root_.size() > 1;
}

// Pops inside the current branch first, then from root_; the last page stays and nothing is sent.
void AppRouter::pop() {
    if (showsShell() && branches_.at(currentBranch_).size() > 1) {
        branches_.at(currentBranch_).pop_back();
    } else if (root_.size() > 1) {
        root_.pop_back();
        // Branch stacks belong to a shell, so none are kept once root_ has no shell.
        if (!showsShell() && std::none_of(root_.begin(), root_.end(), [](const PageEntry& e) {
                return e.kind == PageEntry::Kind::shell;
            })) {
            clearBranches();
        }
    } else {
        return;
    }
    Q_EMIT changed();
}

// Tries a pop, then a return from another branch to branch 0. False means there was nothing left
// to do, and the caller decides what back means then.
bool AppRouter::back() {
    if (canPop()) {
        pop();
        return true;
    }
    if (showsShell() && currentBranch_ != 0) {
        goBranch(0);
        return true;
    }
    return false;
}

void AppRouter::goBranch(int index, bool resetToRoot) {
    if (index < 0 || index >= RouteTable::kBranchCount) {
        return;
    }
    // Choosing the branch already on view returns it to its root page, while coming from elsewhere
    // keeps the depth it was left at, unless resetToRoot is set.
    const bool reselect = showsShell() && index == currentBranch_;
    ensureBranch(index);
    std::vector<PageEntry>& stack = branches_.at(index);
    if (reselect || resetToRoot) {
        stack.resize(1);
    }
    // The branch is entered like any navigation: the guard sees its location first.
    if (const auto redirect = guard_(stack.back().matchedLocation())) {
        navigate(*redirect, {}, Mode::go);
        return;
    }
    currentBranch_ = index;
    closePagesOverShell();
    Q_EMIT changed();
}

// Cuts root_ just after the shell: [shell, A, B] becomes [shell] with its key kept. Without a
// shell, everything is replaced by a new one, so the current branch must have a page by then.
void AppRouter::closePagesOverShell() {
    std::vector<PageEntry> next;
    for (PageEntry& entry : root_) {
        next.push_back(std::move(entry));
        if (next.back().kind == PageEntry::Kind::shell) {
            break;
        }
    }
    if (next.empty() || next.back().kind != PageEntry::Kind::shell) {
        next = {shellEntry()};
    }
    root_ = std::move(next);
}

// Asks the guard again about the page on view, for when its answer may have changed; without a
// redirect nothing happens.
void AppRouter::refresh() {
    if (root_.empty()) {
        return;
    }
    if (const auto redirect = guard_(top().matchedLocation())) {
        navigate(*redirect, {}, Mode::go);
    }
}

void AppRouter::navigate(QString location, std::any extra, Mode mode) {
    int redirects = 0;
    for (;;) {
        const ui::Location parsed = ui::parseLocation(location);
        const std::vector<const RouteDef*> chain = table_.match(parsed.path);
        const QString matched = chain.empty() ? parsed.path : chain.back()->path;
        // A redirect to the path already matched counts as none; otherwise a guard that names its
        // own target would loop.
        if (std::optional<QString> redirect = guard_(matched); redirect && *redirect != matched) {
            // Exactly kRedirectLimit redirects are followed; one more shows the error page, which
            // ends a guard that sends two locations to each other.
            if (++redirects > kRedirectLimit) {
                showError(location, QStringLiteral("too many redirects"));
                return;
            }
            location = std::move(*redirect);
            // The extra was meant for the first target, so it isn't handed to the page redirected
            // to, which also replaces the stack instead of being pushed.
            extra = {};
            mode = Mode::go;
            continue;
        }
        if (chain.empty()) {
            showError(location, QStringLiteral("no routes for location: %1").arg(location));
            return;
        }
        apply(chain, location, parsed, std::move(extra), mode);
        return;
    }
}

PageEntry AppRouter::entryFor(const RouteDef* route, const QString& location,
                              const ui::Location& parsed, std::any extra) {
    PageEntry entry;
    entry.route = route;
    entry.location = location;
    entry.parsed = parsed;
    entry.extra = std::move(extra);
    entry.pageKey = QString::number(++nextKey_);
    return entry;
}

PageEntry AppRouter::shellEntry() {
    PageEntry entry;
    entry.kind = PageEntry::Kind::shell;
    entry.location = QStringLiteral("/home");
    entry.parsed = ui::parseLocation(entry.location);
    entry.pageKey = QString::number(++nextKey_);
    return entry;
}

// Fills only an empty branch, so a visited one keeps its pages.
void AppRouter::ensureBranch(int index) {
    std::vector<PageEntry>& stack = branches_.at(index);
    if (stack.empty()) {
        const RouteDef& root = table_.branchRoot(index);
        stack.push_back(entryFor(&root, root.path, ui::parseLocation(root.path), {}));
    }
}

void AppRouter::clearBranches() {
    for (auto& stack : branches_) {
        stack.clear();
    }
    currentBranch_ = 0;
}

// For a stack A, B with keys 3, 4 and a next of A, C with keys 7, 8, the result is A, C with keys
// 3, 8. The kept page still takes its new location and extra. Matching stops at the first
// difference, so pages above it are new even if they look the same.
void AppRouter::reconcile(std::vector<PageEntry>& stack, std::vector<PageEntry> next) {
    // Pages that stay the same screen keep their key (and so their widget); the rest is new.
    for (std::size_t i = 0; i < next.size() && i < stack.size(); ++i) {
        if (!stack[i].sameScreenAs(next[i])) {
            break;
        }
        next[i].pageKey = stack[i].pageKey;
    }
    stack = std::move(next);
}

// Three cases: a branch page goes into its branch under the shell, a pushed full page goes on top
// of root_, and any other full page replaces root_ together with its ancestors from the chain.
void AppRouter::apply(const std::vector<const RouteDef*>& chain, const QString& location,
                      const ui::Location& parsed, std::any extra, Mode mode) {
    const RouteDef* target = chain.back();
    const auto ancestorEntry = [this](const RouteDef* route) {
        // Ancestors were not asked for by location, so they get their route's path and no extra.
        return entryFor(route, route->path, ui::parseLocation(route->path), {});
    };
    if (target->branch >= 0) {
        const int branch = target->branch;
        const bool shellShown = std::any_of(root_.begin(), root_.end(), [](const PageEntry& e) {
            return e.kind == PageEntry::Kind::shell;
        });
        // No shell means a fresh start: pages left in the branches must not reappear under the new
        // one.
        if (!shellShown) {
            clearBranches();
        }
        std::vector<PageEntry>& stack = branches_.at(branch);
        // A push without a shell has no stack to build on, so it is treated like go and brings its
        // ancestors.
        if (mode == Mode::push && shellShown) {
            ensureBranch(branch);
            stack.push_back(entryFor(target, location, parsed, std::move(extra)));
        } else {
            std::vector<PageEntry> next;
            for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
                next.push_back(ancestorEntry(chain[i]));
            }
            next.push_back(entryFor(target, location, parsed, std::move(extra)));
            reconcile(stack, std::move(next));
        }
        currentBranch_ = branch;
        // Pages over the shell close: the branch page is what shows now.
        closePagesOverShell();
    } else if (mode == Mode::push && !root_.empty()) {
        root_.push_back(entryFor(target, location, parsed, std::move(extra)));
    } else {
        std::vector<PageEntry> next;
        for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
            next.push_back(ancestorEntry(chain[i]));
        }
        next.push_back(entryFor(target, location, parsed, std::move(extra)));
        reconcile(root_, std::move(next));
        // The new root_ has no shell, so the branches go with it.
        clearBranches();
    }
    qCDebug(lcRouting) << "at" << this->location();
    Q_EMIT changed();
}

void AppRouter::showError(const QString& location, const QString& message) {
    qCDebug(lcRouting) << "no page:" << message;
    PageEntry entry;
    entry.kind = PageEntry::Kind::error;
    entry.location = location;
    entry.parsed = ui::parseLocation(location);
    entry.error = message;
    entry.pageKey = QString::number(++nextKey_);
    // The error page replaces everything, so there is no page below to pop to.
    root_ = {std::move(entry)};
    clearBranches();
    Q_EMIT changed();
}

}  // namespace orbelin::frame
