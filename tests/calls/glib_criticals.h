#pragma once

#include <glib.h>
#include <pthread.h>

#include <cstring>

namespace orbelin::test {

// GStreamer 1.22's own race: its RTCP thread walks the session's table of streams while a
// receive thread adds one the far side has just started (a retransmission or FEC stream); the
// walk stops early for that round. Only that assertion, on that thread.
inline bool isKnownRtcpTableRace(const gchar* domain, const gchar* message) {
    char thread[16] = {};
    pthread_getname_np(pthread_self(), thread, sizeof thread);
    return domain && message && std::strcmp(domain, "GLib") == 0 &&
           std::strstr(message,
                       "g_hash_table_foreach: assertion 'version == hash_table->version'") &&
           std::strcmp(thread, "rtpsession-rtcp") == 0;
}

// GStreamer reports some faults (an element freed while it still plays, whose streaming thread
// then runs on freed memory) only as a critical: any critical ends the run, but the race above.
inline void stopOnGLibCriticals() {
    g_log_set_default_handler(
        [](const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
            g_log_default_handler(domain, level, message, nullptr);
            if ((level & G_LOG_LEVEL_CRITICAL) && !isKnownRtcpTableRace(domain, message)) {
                G_BREAKPOINT();
            }
        },
        nullptr);
}

}  // namespace orbelin::test
