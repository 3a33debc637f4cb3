#pragma once

#include "ui/widgets/icons.h"

#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include <functional>

class QPushButton;

namespace orbelin::ui {

class TextLabel;

// What an empty list shows: an icon on a soft disc, a title and an optional message and
// action, centred.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    EmptyStateView(Icon icon, const QString& title, const QString& message = {},
                   QWidget* action = nullptr, QWidget* parent = nullptr);
    TextLabel* titleLabel() const { return title_; }

private:
    TextLabel* title_;
};

// A spinner with its text ("Loading" when none is given).
class LoadingIndicator : public QWidget {
    Q_OBJECT
public:
    explicit LoadingIndicator(const QString& text = {}, QWidget* parent = nullptr);
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QString text_;
    QTimer spin_;
    int angle_ = 0;
};

// A failed load: the message as the empty state's title and, with a retry action, a
// "Try again" button.
class ErrorRetryView : public QWidget {
    Q_OBJECT
public:
    ErrorRetryView(const QString& message, std::function<void()> onRetry,
                   Icon icon = Icon::errorOutline, QWidget* parent = nullptr);
    QPushButton* retryButton() const { return retry_; }

private:
    QPushButton* retry_ = nullptr;
};

}  // namespace orbelin::ui
