#pragma once

#include <QtCore/QObject>

#include <chrono>
#include <memory>

namespace orbelin::core {
class Clock;
class Timer;
}  // namespace orbelin::core

namespace orbelin::ui {

// Whole seconds left of a wait, counting down once a second. Notifies on start (also for
// 0) and on every tick, including the one that reaches 0.
class CooldownCountdown : public QObject {
    Q_OBJECT
public:
    explicit CooldownCountdown(core::Clock& clock, QObject* parent = nullptr);
    ~CooldownCountdown() override;

    int secondsLeft() const { return secondsLeft_; }
    bool isRunning() const;

    // Restarts from the duration, taken up to the next whole second (1 ms gives 1 s).
    void start(std::chrono::microseconds duration);
    void cancel();

Q_SIGNALS:
    void changed();

private:
    void tick();

    std::unique_ptr<core::Timer> timer_;
    int secondsLeft_ = 0;
};

}  // namespace orbelin::ui
