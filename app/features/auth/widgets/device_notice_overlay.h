#pragma once

#include "core/runtime/ref.h"

#include <QtWidgets/QWidget>

#include <functional>

class QPushButton;

namespace orbelin::core {
class ServiceContainer;
}

namespace orbelin::ui {
class Navigator;
class ObIconButton;
class TextLabel;
}  // namespace orbelin::ui

namespace orbelin::auth {

// One account notice: the message (up to 3 lines), "Review" and a close button, on a raised
// surface at most 480 px wide.
class DeviceNoticeCard : public QWidget {
    Q_OBJECT
public:
    struct Keys {
        QString notice;
        QString review;
        QString dismiss;
    };

    DeviceNoticeCard(const Keys& keys, std::function<void()> onReview,
                     std::function<void()> onDismiss, QWidget* parent = nullptr);
    void setMessage(const QString& message);
    void retranslate();
    QString message() const;
    // Review leads to the devices section: not offered while that screen does not exist.
    void setReviewShown(bool shown);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* surface_;
    ui::TextLabel* message_;
    QPushButton* review_;
    ui::ObIconButton* dismiss_;
};

// The app-wide layer over the routed content: while signed in, the pending new-device and
// link-refused notices as cards pinned to the top (the new-device card first). "Review"
// clears its notice and opens the Devices section in place of the current location.
class DeviceNoticeOverlay : public QWidget {
    Q_OBJECT
public:
    DeviceNoticeOverlay(core::ServiceContainer& container, ui::Navigator& navigator,
                        QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    DeviceNoticeCard* newDeviceCard() const { return newDevice_; }
    DeviceNoticeCard* linkRejectedCard() const { return linkRejected_; }
    void rebuild();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    core::ScreenRef ref_;
    ui::Navigator& navigator_;
    QWidget* content_;
    QWidget* column_;
    DeviceNoticeCard* newDevice_;
    DeviceNoticeCard* linkRejected_;
};

}  // namespace orbelin::auth
