#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>

#include <pthread.h>
#include <sched.h>

namespace orbelin::bench {

// Moves the calling thread onto the cores listed in the environment variable `name`
// ("2,3" or "2-3"), e.g. a dev server that stands in for another machine, off the cores the
// client is measured on. False when the variable is unset or names no core this process may
// use; the thread then stays where it was.
inline bool pinThisThreadFromEnv(const char* name) {
    const QByteArray list = qgetenv(name);
    if (list.isEmpty()) {
        return false;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    int count = 0;
    for (const QByteArray& part : list.split(',')) {
        const QList<QByteArray> range = part.split('-');
        bool firstOk = false;
        bool lastOk = false;
        const int first = range.value(0).trimmed().toInt(&firstOk);
        const int last = range.size() > 1 ? range.value(1).trimmed().toInt(&lastOk) : first;
        if (!firstOk || (range.size() > 1 && !lastOk) || first < 0 || last >= CPU_SETSIZE) {
            return false;
        }
        for (int cpu = first; cpu <= last; ++cpu) {
            CPU_SET(cpu, &set);
            ++count;
        }
    }
    return count > 0 && pthread_setaffinity_np(pthread_self(), sizeof(set), &set) == 0;
}

}  // namespace orbelin::bench
