#pragma once

#include <QtWidgets/QWidget>

#include <optional>
#include <vector>

class QPainter;

namespace orbelin::ui {
struct Theme;
}

namespace orbelin::auth {

// One glassy decoration circle with its top-left corner at `at`; blur 0 = sharp.
void paintDecorBubble(QPainter& painter, QPointF at, double diameter, double blur,
                      const ui::Theme& theme);

// Where a bubble sits against an area: each offset is from that edge (negative = beyond
// it); the unused edges are left unset.
struct BubblePlacement {
    double diameter;
    double blur;
    std::optional<double> left, top, right, bottom;
};

// The soft gradient with its four bubbles (key "authBubbles") behind a child. Inside another
// active background (the card on the wide page) it paints nothing, so the page's gradient
// and bubbles show once.
class AuthBackground : public QWidget {
    Q_OBJECT
public:
    explicit AuthBackground(QWidget* parent = nullptr);

    // An inactive background paints nothing and lets an outer one show (or none).
    void setActive(bool active);
    bool isActive() const { return active_; }
    // True when it shows its own gradient: active and not inside another active one.
    bool paintsItself() const;
    QWidget* bubbles() const { return bubbles_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void syncBubbles();

    bool active_ = true;
    QWidget* bubbles_;
};

// The bubbles of a placement list, painted over an area and ignoring the pointer.
class BubbleLayer : public QWidget {
    Q_OBJECT
public:
    BubbleLayer(std::vector<BubblePlacement> bubbles, QWidget* parent = nullptr);
    // Clips the bubbles to a rounded area (a panel's corners).
    void setClipRadius(double radius) { clipRadius_ = radius; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<BubblePlacement> bubbles_;
    double clipRadius_ = 0;
};

}  // namespace orbelin::auth
