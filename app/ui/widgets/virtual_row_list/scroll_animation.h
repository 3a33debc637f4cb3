#pragma once

#include "ui/theme/frame_time.h"

#include <QtCore/QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace orbelin::core {
class Clock;
class Timer;
}  // namespace orbelin::core

namespace orbelin::ui {

// A scroll offset moving from one value to another over a duration on the injected clock,
// easing out, one step per frame. The target can move while it runs (a wheel turned again,
// rows measured on the way), and content that shifts under it moves both ends.
class ScrollAnimation : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFrame = kFrameTime;

    ScrollAnimation(core::Clock& clock, std::function<void(double)> step,
                    QObject* parent = nullptr);
    ~ScrollAnimation() override;

    void start(double from, double to, std::chrono::milliseconds duration);
    void stop();
    bool isRunning() const;
    double target() const { return to_; }
    void retarget(double to) { to_ = to; }
    void shift(double delta);

private:
    void tick();

    core::Clock& clock_;
    std::unique_ptr<core::Timer> timer_;
    std::function<void(double)> step_;
    double from_ = 0;
    double to_ = 0;
    std::chrono::milliseconds startedAt_{0};
    std::chrono::milliseconds duration_{0};
};

}  // namespace orbelin::ui
