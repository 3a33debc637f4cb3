/*
 * Runs text commands from a local socket against the live widgets and writes a reply line for
 * each. readCommands() queues whole lines, and runPending() hands them to tryRun() in order,
 * stopping at the first that can't be done yet. That command stays at the head and holds back
 * those behind it until the retry timer finds it can run. Clicks and typing are made of Qt events
 * sent straight to the target widget.
 */
#include "devtools/widgets/ui_driver.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtNetwork/QLocalSocket>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

namespace orbelin::devtools {

namespace {

// The one visible, enabled widget of the key in any window, or null while there are none or
// several (a page fading out still shows its copy).
template <typename W>
W* shownWidget(const QString& key) {
    W* found = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        QList<W*> candidates = window->findChildren<W*>(key);
        // findChildren() looks only at descendants, so the window itself is checked separately.
        if (auto* self = qobject_cast<W*>(window); self && window->objectName() == key) {
            candidates.append(self);
        }
        for (W* candidate : candidates) {
            if (!candidate->isVisible() || !candidate->isEnabled()) {
                continue;
            }
            // A second match makes the key ambiguous. Callers treat null as not ready and try
            // again later.
            if (found) {
                return nullptr;
            }
            found = candidate;
        }
    }
    return found;
}

// Counts hidden and disabled buttons too. This makes clickTarget() wait for a button that is not
// ready instead of clicking another widget with the same key.
bool anyButtonOf(const QString& key) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->findChildren<QAbstractButton*>(key).isEmpty()) {
            return true;
        }
    }
    return false;
}

// A button of the key; a widget of the key that takes clicks itself (a side bar item) only
// when no button has that key.
QWidget* clickTarget(const QString& key) {
    if (QWidget* button = shownWidget<QAbstractButton>(key)) {
        return button;
    }
    return anyButtonOf(key) ? nullptr : shownWidget<QWidget>(key);
}

// Both events are delivered before this returns. The buttons argument is the state after each
// event, hence the left button on press and none on release.
void sendClick(QWidget* target) {
    const QPointF local = QRectF(target->rect()).center();
    const QPointF global = target->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, local, global, Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, local, global, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
}

// Each character becomes a press and a release carrying it as text. For "a" the key is 65, the
// code of "A", while the text stays "a"; a character outside ASCII gets Key_unknown but keeps its
// text.
void sendText(QWidget* target, const QString& text) {
    target->setFocus(Qt::OtherFocusReason);
    for (const QChar c : text) {
        // Qt's codes of the printable ASCII keys are the upper-case characters.
        const int key = c.unicode() < 128 ? c.toUpper().unicode() : Qt::Key_unknown;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(target, &release);
    }
}

}  // namespace

UiDriver::UiDriver(const QString& serverName, std::function<QString()> location, QObject* parent)
    : QObject(parent)
    , location_(std::move(location))
    , socket_(new QLocalSocket(this))
    , retry_(new QTimer(this)) {
    retry_->setInterval(20);
    connect(retry_, &QTimer::timeout, this, &UiDriver::runPending);
    connect(socket_, &QLocalSocket::readyRead, this, &UiDriver::readCommands);
    // Connecting comes last, so the slots are in place before data can arrive.
    socket_->connectToServer(serverName);
}

void UiDriver::readCommands() {
    // A line without its newline yet stays in the socket until the rest comes; chopped(1) drops
    // the newline.
    while (socket_->canReadLine()) {
        pending_.push_back(QString::fromUtf8(socket_->readLine()).chopped(1));
    }
    runPending();
}

void UiDriver::runPending() {
    // A command leaves the queue only after it succeeded or was answered with an error.
    while (!pending_.empty() && tryRun(pending_.front())) {
        pending_.pop_front();
    }
    // What waits is tried again on the next tick; the event loop runs in between.
    if (pending_.empty()) {
        retry_->stop();
    } else if (!retry_->isActive()) {
        retry_->start();
    }
}

// False means nothing was done or answered, so the same line can be run again from the start.
bool UiDriver::tryRun(const QString& line) {
    const QString verb = line.section(QLatin1Char(' '), 0, 0);
    const QString key = line.section(QLatin1Char(' '), 1, 1);
    if (verb == QLatin1String("quit")) {
        answer(QStringLiteral("ok"));
        // Quitting waits for the event loop, so the answer is written and flushed first.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return true;
    }
    if (verb == QLatin1String("where")) {
        answer(location_());
        return true;
    }
    // Checked after quit and where, which need no key. An error counts as done, as waiting could
    // not mend the line.
    if (key.isEmpty()) {
        answer(QStringLiteral("error no key in: ") + line);
        return true;
    }
    if (verb == QLatin1String("route")) {
        // Only the path is compared: a location of "/chats?tab=1" matches "/chats".
        if (QUrl(location_()).path() != key) {
            return false;
        }
    } else if (verb == QLatin1String("wait")) {
        if (!shownWidget<QWidget>(key)) {
            return false;
        }
    } else if (verb == QLatin1String("click")) {
        QWidget* target = clickTarget(key);
        if (!target) {
            return false;
        }
        sendClick(target);
    } else if (verb == QLatin1String("type")) {
        QLineEdit* field = shownWidget<QLineEdit>(key);
        if (!field) {
            return false;
        }
        // Everything after the key, spaces included.
        sendText(field, line.section(QLatin1Char(' '), 2));
    } else {
        answer(QStringLiteral("error unknown command: ") + verb);
        return true;
    }
    answer(QStringLiteral("ok"));
    return true;
}

void UiDriver::answer(const QString& reply) {
    socket_->write(reply.toUtf8() + '\n');
    // Pushes the reply out now instead of leaving it buffered until the event loop runs.
    socket_->flush();
}

}  // namespace orbelin::devtools
