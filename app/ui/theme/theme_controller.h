#pragma once

#include "ui/theme/frame_time.h"
#include "ui/theme/theme.h"

#include <QtCore/QObject>

#include <chrono>
#include <memory>

namespace orbelin::core {
class Clock;
class Timer;
}  // namespace orbelin::core

namespace orbelin::ui {

// The theme in force. A brightness change animates from the theme on screen to the new one
// over 200 ms, interpolating the colour sets; widgets repaint on changed().
class ThemeController : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kAnimation{200};
    static constexpr std::chrono::milliseconds kFrame = kFrameTime;

    ThemeController(core::Clock& clock, bool dark, QObject* parent = nullptr);
    ~ThemeController() override;

    // What is drawn now: the target, or a step between the old and the new theme.
    const Theme& theme() const { return current_; }
    const AppColors& colors() const { return current_.colors; }
    bool targetIsDark() const { return target_.dark; }
    bool isAnimating() const;

    // Animated; a change in the middle of an animation starts from the colours on screen.
    void setDark(bool dark);
    // Without animation (start-up, tests, screenshots).
    void jumpTo(bool dark);

Q_SIGNALS:
    void changed();

private:
    void step();

    core::Clock& clock_;
    std::unique_ptr<core::Timer> timer_;
    Theme from_;
    Theme target_;
    Theme current_;
    std::chrono::milliseconds startedAt_{0};
};

}  // namespace orbelin::ui
