#pragma once

#include <QtWidgets/QLabel>

namespace orbelin::ui {
class LinkOpener;
}

namespace orbelin::auth {

// "By continuing you agree to the Terms of Service and the Privacy Policy." (key
// "legalNotice"); the two links open the legal pages in the user's language.
class LegalNotice : public QLabel {
    Q_OBJECT
public:
    explicit LegalNotice(ui::LinkOpener& opener, QWidget* parent = nullptr);
    void retranslate();

protected:
    void changeEvent(QEvent* event) override;

private:
    ui::LinkOpener& opener_;
};

// A circular progress spinner of a diameter, in the accent colour.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int diameter = 32, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int timer_ = 0;
    int angle_ = 0;
};

// /splash while the session is restored: a centred spinner and nothing else.
class SplashScreen : public QWidget {
    Q_OBJECT
public:
    explicit SplashScreen(QWidget* parent = nullptr);
};

}  // namespace orbelin::auth
