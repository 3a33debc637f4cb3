#pragma once

#include "frame/routing/route_table.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <chrono>
#include <memory>

class QGraphicsOpacityEffect;

namespace orbelin::core {
class Clock;
class Timer;
}  // namespace orbelin::core

namespace orbelin::frame {

// A page shown over the screen below it on wide windows: a black barrier at alpha 0x61
// that closes the page when clicked, and the screen in a dialog card (modal pages) or in
// a panel (panel pages). Fades in over 160 ms and out over 120 ms, easing out.
class DialogLayer : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFadeIn{160};
    static constexpr std::chrono::milliseconds kFadeOut{120};
    static constexpr int kBarrierAlpha = 0x61;

    DialogLayer(QWidget* page, PageKind kind, core::Clock& clock, QWidget* parent);
    ~DialogLayer() override;

    QWidget* page() const { return page_; }
    // Hands the page back (to be shown as a full page) and leaves the layer empty.
    QWidget* takePage(QWidget* newParent);
    // Fades out, then deletes itself.
    void close();
    bool isClosing() const { return closing_; }
    double opacity() const { return opacity_; }

Q_SIGNALS:
    // The barrier was clicked.
    void dismissRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void step();
    void setOpacity(double opacity);
    QRect panelRect() const;

    PageKind kind_;
    core::Clock& clock_;
    std::unique_ptr<core::Timer> timer_;
    QPointer<QWidget> page_;
    QWidget* holder_ = nullptr;  // the dialog card or the panel box
    QGraphicsOpacityEffect* effect_ = nullptr;
    std::chrono::milliseconds startedAt_{0};
    double opacity_ = 0;
    bool closing_ = false;
};

}  // namespace orbelin::frame
