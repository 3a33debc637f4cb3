#pragma once

#include <QtCore/QString>

#include <optional>

namespace orbelin::devserver {

// The one source of "now" for the server: token and id-token expiry, link code lifetimes,
// creation and last-seen times. It reads the system clock until a test sets it; from then on
// time stands still and moves only by advance(), so expiry can be tested without sleeping.
class ServerClock {
public:
    qint64 nowMs() const;
    // ISO-8601 UTC with milliseconds, e.g. "2024-05-01T09:30:00.000Z".
    QString nowIso() const;
    static QString isoOf(qint64 ms);

    bool isVirtual() const { return virtualMs_.has_value(); }
    // Stops the clock at that time.
    void set(qint64 ms) { virtualMs_ = ms; }
    // Moves virtual time on (a clock still on system time stops at the present first).
    void advance(qint64 ms);
    void useSystemTime() { virtualMs_.reset(); }

private:
    std::optional<qint64> virtualMs_;
};

}  // namespace orbelin::devserver
