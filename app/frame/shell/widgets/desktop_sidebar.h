#pragma once

#include "frame/shell/home_texts.h"
#include "media/image_ref.h"
#include "ui/widgets/icons.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace orbelin::ui {
class AvatarImageSource;
class TextLabel;
class UnreadBadge;
class UserAvatar;
}  // namespace orbelin::ui

namespace orbelin::core {
class Clock;
}  // namespace orbelin::core

namespace orbelin::ui {
class SelectionFade;
}  // namespace orbelin::ui

namespace orbelin::frame {

// One entry of the side bar: the icon (with the compact badge on its corner) and the
// label; selected on a soft accent background, the change fading over 160 ms.
class SidebarItem : public QWidget {
    Q_OBJECT
public:
    SidebarItem(ui::Icon icon, core::Clock& clock, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    void setBadge(int count);
    void setSelected(bool selected);
    bool isSelected() const;
    const QString& label() const { return label_; }
    ui::UnreadBadge* badge() const { return badge_; }

    QSize sizeHint() const override { return {200, 48}; }

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateSemantics();

    ui::Icon icon_;
    QString label_;
    ui::SelectionFade* fade_;
    ui::UnreadBadge* badge_;
};

// What the side bar shows. An entry whose screen does not exist yet is not shown; the card
// then shows who is signed in without leading anywhere.
struct SidebarState {
    int selectedIndex = 0;  // -1: no tab
    std::vector<NavDestination> destinations;
    std::vector<bool> tabsShown{true, true, true, true};
    bool searchShown = true;
    bool notificationsShown = true;
    bool settingsShown = true;
    bool profileOpens = true;
    int notificationsCount = 0;
    bool settingsSelected = false;
    QString profileName;
    QString email;
    qint64 userId = 0;
    std::optional<media::ImageRef> avatar;
};

// The fixed side bar from 1100 logical pixels on, 232 wide: the brand mark, the four tabs
// (the last one "Profile"), Search, Notifications, and at the bottom Settings and the
// user's card.
class DesktopSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 232;

    struct Actions {
        std::function<void(int)> selectTab;
        std::function<void()> search;
        std::function<void()> notifications;
        std::function<void()> settings;
        std::function<void()> profile;
    };

    DesktopSidebar(core::Clock& clock, Actions actions, QWidget* parent = nullptr);

    // Where the card's photo comes from; none until an account with a photo shows.
    void setAvatarSource(ui::AvatarImageSource* avatars) { avatars_ = avatars; }
    bool hasAvatarSource() const { return avatars_ != nullptr; }

    void setState(const SidebarState& state);
    SidebarItem* tab(int index) const { return tabs_.at(index); }
    SidebarItem* searchItem() const { return search_; }
    SidebarItem* notificationsItem() const { return notifications_; }
    SidebarItem* settingsItem() const { return settings_; }
    QWidget* profileCard() const { return card_; }
    const QString& profileName() const { return state_.profileName; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<SidebarItem*> tabs_;
    SidebarItem* search_;
    SidebarItem* notifications_;
    SidebarItem* settings_;
    QWidget* card_;
    ui::UserAvatar* avatar_;
    QWidget* chevron_;
    ui::TextLabel* name_;
    ui::TextLabel* email_;
    ui::AvatarImageSource* avatars_ = nullptr;
    SidebarState state_;
    std::optional<QString> shownAvatar_;
    bool avatarShown_ = false;
    bool avatarFetched_ = false;
};

}  // namespace orbelin::frame
