#include "devserver/http/request_log.h"

#include "devserver/http/path_pattern.h"

namespace orbelin::devserver {

int RequestLog::count(const QString& method, const QString& path) const {
    int n = 0;
    for (const auto& request : requests_) {
        const bool methodMatches =
            method.isEmpty() || request.method.compare(method, Qt::CaseInsensitive) == 0;
        if (methodMatches && pathMatches(path, request.path)) {
            ++n;
        }
    }
    return n;
}

}  // namespace orbelin::devserver
