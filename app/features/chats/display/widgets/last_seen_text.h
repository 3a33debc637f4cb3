#pragma once

#include "core/base/timestamp.h"
#include "ui/widgets/text_label.h"

#include <QtCore/QTimeZone>

#include <memory>

namespace orbelin::core {
class Clock;
class Timer;
}  // namespace orbelin::core

namespace orbelin::chats {

// The "last seen" line of a person; it rebuilds itself every 60 s on the given clock (and on
// a language change), so the minutes and day words move on while the screen stays open.
class LastSeenText : public ui::TextLabel {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kRefresh{60};

    LastSeenText(core::Clock& clock, core::Timestamp lastSeenAt, QFont font, ui::ColorRole role,
                 QWidget* parent = nullptr);
    ~LastSeenText() override;

    void setLastSeenAt(core::Timestamp lastSeenAt);
    void setTimeZone(const QTimeZone& zone);  // the device's zone unless a test names one

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    core::Clock& clock_;
    core::Timestamp lastSeenAt_;
    QTimeZone zone_ = QTimeZone::systemTimeZone();
    std::unique_ptr<core::Timer> timer_;
};

}  // namespace orbelin::chats
