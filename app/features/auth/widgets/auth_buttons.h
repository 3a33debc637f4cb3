#pragma once

#include "ui/widgets/icons.h"

#include <QtCore/QTimer>
#include <QtWidgets/QPushButton>

#include <functional>
#include <optional>

class QPainter;

namespace orbelin::ui {
class SubmitGuard;
}

namespace orbelin::auth {

// The four-colour "G", drawn on a 48 × 48 grid scaled to the box (x and y apart).
struct GoogleLogoPainter {
    void paint(QPainter& painter, const QRectF& box) const;
};

// The full-width buttons of the auth forms: at least 52 px high with 16 px corners.
// Filled (brand), outlined (surface with a border), text, or Apple's black / white.
class AuthButton : public QPushButton {
    Q_OBJECT
public:
    enum class Kind { filled, outlined, text, apple };
    using Mark = std::function<void(QPainter&, const QRectF& box, bool enabled)>;

    AuthButton(Kind kind, const QString& text = {}, QWidget* parent = nullptr);

    // A mark drawn before the label (Google's logo, Apple's apple), 18 px.
    void setLeadingMark(Mark mark);
    // An icon after the label, 18 px, centred with it as one group.
    void setTrailingIcon(std::optional<ui::Icon> icon);
    // A 20 px spinner instead of the content ("Loading").
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind kind_;
    Mark mark_;
    std::optional<ui::Icon> trailing_;
    bool busy_ = false;
    int angle_ = 0;
    QTimer spin_;
};

// The forms' submit control: pressable only when enabled, not busy and without a cooldown;
// reads "Try again in N s" while the cooldown runs.
class SubmitButton : public AuthButton {
    Q_OBJECT
public:
    explicit SubmitButton(const QString& key, QWidget* parent = nullptr);

    void setState(const QString& label, bool busy, int cooldownSeconds, bool enabled = true);
    // The guard's busy and cooldown.
    void sync(const QString& label, const ui::SubmitGuard& guard, bool enabled = true);
};

// "Sign in with Apple" (key "apple"): white on the dark theme, black otherwise.
class AppleSignInButton : public AuthButton {
    Q_OBJECT
public:
    explicit AppleSignInButton(QWidget* parent = nullptr);
};

// The outlined Google button (key "google"); its logo dims to 0.38 while disabled.
class GoogleSignInButton : public AuthButton {
    Q_OBJECT
public:
    explicit GoogleSignInButton(QWidget* parent = nullptr);
    // The opacity the logo is drawn with now.
    double logoOpacity() const { return isEnabled() ? 1.0 : 0.38; }
};

}  // namespace orbelin::auth
