#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <deque>
#include <functional>

class QLocalSocket;
class QTimer;

namespace orbelin::devtools {

// Development builds only: lets the end-to-end test drive the real program. It connects to
// the test's local socket and takes one command a line, answering each with one line:
//   click <key>          clicks the button (or widget) with that objectName
//   type <key> <text>    types the text into the line edit with that objectName
//   wait <key>           waits for the widget with that objectName
//   route <path>         waits until the router shows that path
//   where                answers the location shown
//   quit                 ends the program
// Each other command waits until exactly one visible, enabled widget of its key exists (the page
// shown, not one fading out), then answers "ok"; the test owns the time-out. A command not
// understood answers "error <why>".
class UiDriver final : public QObject {
public:
    UiDriver(const QString& serverName, std::function<QString()> location,
             QObject* parent = nullptr);

private:
    void readCommands();
    void runPending();
    // True when the command at the head of the queue is done (answered).
    bool tryRun(const QString& line);
    void answer(const QString& reply);

    std::function<QString()> location_;
    QLocalSocket* socket_;
    QTimer* retry_;
    std::deque<QString> pending_;
};

}  // namespace orbelin::devtools
