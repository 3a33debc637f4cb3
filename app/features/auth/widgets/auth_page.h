#pragma once

#include "features/auth/widgets/auth_background.h"

#include <functional>
#include <vector>

class QScrollArea;
class QSpacerItem;
class QVBoxLayout;

namespace orbelin::ui {
class AutoFitText;
class ObIconButton;
class TextLabel;
}  // namespace orbelin::ui

namespace orbelin::auth {

// The welcome panel of the wide sign-in pages: brand mark, heading and a line of copy on a
// soft accent panel with bubbles.
class WelcomeHero : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeHero(QWidget* parent = nullptr);
    void retranslate();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* panel_;
    ui::AutoFitText* heading_;
    ui::AutoFitText* body_;
};

// A form on the auth background: the header row (back action, brand mark), the fitted
// title, an optional subtitle and the controls, in one scrolling column. On a window too
// short for the column its gaps shrink (to half at most) before it scrolls, so the fields
// and the primary action of a long form show at the size the app opens with.
class AuthFormCard : public AuthBackground {
    Q_OBJECT
public:
    explicit AuthFormCard(std::function<void()> onBack = {}, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);  // empty: none
    // The controls, top to bottom, stretched to the width.
    void addControl(QWidget* control, int spaceBefore = 14);
    void addSpace(int height);
    ui::AutoFitText* title() const { return title_; }
    ui::ObIconButton* backButton() const { return back_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Gap {
        QSpacerItem* item;
        int height;  // at full size
    };
    void addGap(QVBoxLayout* layout, int height);
    void fitGaps();

    QScrollArea* scroll_;
    QWidget* content_;
    std::vector<Gap> gaps_;
    ui::ObIconButton* back_ = nullptr;
    ui::AutoFitText* title_;
    ui::TextLabel* subtitle_;
    QVBoxLayout* controls_;
};

// The responsive page of the first four screens: below 1100 px the card alone; from 1100
// the welcome panel and the card (520 px, centred in its 55 %) on one shared background.
class AuthPage : public AuthBackground {
    Q_OBJECT
public:
    static constexpr int wideFrom = 1100;
    static constexpr int cardWidth = 520;

    explicit AuthPage(AuthFormCard* card, QWidget* parent = nullptr);

    AuthFormCard* card() const { return card_; }
    WelcomeHero* hero() const { return hero_; }
    bool isWide() const { return wide_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange(bool wide);

    AuthFormCard* card_;
    WelcomeHero* hero_;
    QWidget* right_;
    bool wide_ = false;
};

}  // namespace orbelin::auth
