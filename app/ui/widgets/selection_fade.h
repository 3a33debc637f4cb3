#pragma once

#include <QtCore/QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace orbelin::core {
class Clock;
class Timer;
}  // namespace orbelin::core

namespace orbelin::ui {

// A selection's 0 → 1 (or back) over 160 ms (or the given duration) with the ease-out
// curve, on the app's clock; the owner repaints on every step.
class SelectionFade : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDuration{160};

    SelectionFade(core::Clock& clock, bool selected, std::function<void()> onStep, QObject* parent,
                  std::chrono::milliseconds duration = kDuration);
    ~SelectionFade() override;

    void setSelected(bool selected);
    // The end state at once, with no fade (a control not shown yet).
    void jumpTo(bool selected);
    bool selected() const { return target_ > 0.5; }
    // 0 unselected … 1 selected, eased.
    double value() const;

private:
    void step();

    core::Clock& clock_;
    std::unique_ptr<core::Timer> timer_;
    std::function<void()> onStep_;
    std::chrono::milliseconds duration_;
    double from_ = 0;
    double target_ = 0;
    double linear_ = 0;
    std::chrono::milliseconds startedAt_{0};
};

}  // namespace orbelin::ui
