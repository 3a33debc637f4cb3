#include "devserver/http/fault_list.h"

namespace orbelin::devserver {

void FaultList::add(const Fault& fault) {
    if (fault.times == 0) {
        return;
    }
    faults_.append(fault);
}

void FaultList::clear() {
    faults_.clear();
}

std::optional<Fault> FaultList::take(const QString& method, const QString& path) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        const bool methodMatches =
            it->method.isEmpty() || it->method.compare(method, Qt::CaseInsensitive) == 0;
        if (!methodMatches || it->path != path) {
            continue;
        }
        Fault matched = *it;
        if (it->times > 0 && --it->times == 0) {
            faults_.erase(it);
        }
        return matched;
    }
    return std::nullopt;
}

}  // namespace orbelin::devserver
