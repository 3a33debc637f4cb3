#pragma once

#include "ui/links/link_opener.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

namespace orbelin::core {
class Clock;
class Timer;
}  // namespace orbelin::core

namespace orbelin::ui {

class TextLabel;

// The window's snack bar: one message at the bottom, for 4 s (until used or dismissed when it
// carries an action). Installed once per window as an overlay over its content.
class SnackBarHost : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kDuration{4};

    SnackBarHost(core::Clock& clock, QWidget* window);
    ~SnackBarHost() override;

    // The host of the context's window, or none.
    static SnackBarHost* of(const QWidget* context);

    void show(const QString& text, const QString& actionLabel = {},
              std::function<void()> action = {}, bool error = false);
    void dismiss();
    bool isShowing() const;
    QString currentText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    core::Clock& clock_;
    std::unique_ptr<core::Timer> timer_;
    QPointer<QWidget> bar_;
};

// showAppSnack: through the context's window host; nothing when there is none.
void showAppSnack(const QWidget* context, const QString& text, const QString& actionLabel = {},
                  std::function<void()> action = {}, bool error = false);

// Opens the link through the opener; when it is refused or fails, "Couldn't open the link"
// on the snack bar of the window found before opening (also if the screen closed meanwhile).
void openExternalLink(const QWidget* context, LinkOpener& opener, const QUrl& url);

// The legal document for the context's language (Mongolian or English), in the browser.
void openLegalPage(const QWidget* context, LinkOpener& opener, LegalPage page);

// A modal bottom sheet over the context's window: barrier, surface with rounded top
// corners and an optional drag handle. Dismissed by a barrier click (result none) or
// closed with a value.
class AppSheet : public QWidget {
    Q_OBJECT
public:
    AppSheet(QWidget* window, QWidget* content, bool showDragHandle);
    void closeWith(const QVariant& value);

Q_SIGNALS:
    void closed(const QVariant& value);  // invalid QVariant: dismissed

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    QWidget* surface_;
    QWidget* content_;
    bool handle_;
};

AppSheet* showAppSheet(const QWidget* context, QWidget* content, bool showDragHandle = true);

}  // namespace orbelin::ui
