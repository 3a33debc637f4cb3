#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

namespace orbelin::devserver {

// A scripted answer or failure for matching requests, checked before the real route.
struct Fault {
    QString method;   // empty = any
    QString path;     // path without query; "*" stands for any text within one segment
    int times = 1;    // applied this many times, then gone; -1 = every time
    int status = 0;   // 0 = not an answer fault
    QByteArray body;  // sent as is
    QByteArray contentType = "application/json";
    std::optional<QByteArray> retryAfter;
    int delayMs = 0;           // real delay before answering
    bool neverAnswer = false;  // read the request, keep the connection open, never answer
    bool drop = false;         // read the request, then close the connection without answering
};

}  // namespace orbelin::devserver
