/*
 * Keeps a fault's remaining uses in its list entry and its applied count in a separate hash, so
 * the count outlives the entry.
 */
#include "devserver/http/fault_list.h"

#include "devserver/http/path_pattern.h"

namespace orbelin::devserver {

int FaultList::add(const Fault& fault) {
    const int id = ++lastId_;
    applied_.insert(id, 0);
    if (fault.times != 0) {
        faults_.append(Entry{id, fault});
    }
    return id;
}

void FaultList::clear() {
    faults_.clear();
    applied_.clear();
}

std::optional<Fault> FaultList::take(const QString& method, const QString& path) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        const Fault& fault = it->fault;
        const bool methodMatches =
            fault.method.isEmpty() || fault.method.compare(method, Qt::CaseInsensitive) == 0;
        if (!methodMatches || !pathMatches(fault.path, path)) {
            continue;
        }
        // Copied before the erase below, which would leave the reference to the entry dangling.
        Fault matched = fault;
        ++applied_[it->id];
        // With times 2 the first match leaves 1 and the second removes the entry; a negative count
        // is never lowered.
        if (it->fault.times > 0 && --it->fault.times == 0) {
            faults_.erase(it);
        }
        return matched;
    }
    return std::nullopt;
}

}  // namespace orbelin::devserver
