#include "devserver/http/path_pattern.h"

namespace orbelin::devserver {

namespace {

// Greedy matching with one backtrack point per "*", as in shell globs; a "*" may not cross
// a "/", so the backtrack stops at the next segment.
bool matchFrom(QStringView pattern, QStringView path) {
    qsizetype p = 0;
    qsizetype s = 0;
    qsizetype star = -1;
    qsizetype resume = 0;
    while (s < path.size()) {
        if (p < pattern.size() && pattern.at(p) == QLatin1Char('*')) {
            star = p++;
            resume = s;
        } else if (p < pattern.size() && pattern.at(p) == path.at(s)) {
            ++p;
            ++s;
        } else if (star >= 0 && path.at(resume) != QLatin1Char('/')) {
            p = star + 1;
            s = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern.at(p) == QLatin1Char('*')) {
        ++p;
    }
    return p == pattern.size();
}

}  // namespace

bool pathMatches(const QString& pattern, const QString& path) {
    if (!pattern.contains(QLatin1Char('*'))) {
        return pattern == path;
    }
    return matchFrom(pattern, path);
}

}  // namespace orbelin::devserver
