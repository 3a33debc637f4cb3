#pragma once

#include "features/chats/data/records/chat_room.h"

#include <QtWidgets/QWidget>

namespace orbelin::ui {
class TextLabel;
}

namespace orbelin::chats {

// A small rounded pill with a label: the day separators and the event lines.
class DayChip : public QWidget {
    Q_OBJECT
public:
    explicit DayChip(const QString& label, QWidget* parent = nullptr);
    void setLabel(const QString& label);
    QString label() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ui::TextLabel* text_;
};

// A centred chip with `vertical` px above and below: 10 for a day, 6 for an event line.
class CentredChip : public QWidget {
    Q_OBJECT
public:
    CentredChip(const QString& label, int vertical, QWidget* parent = nullptr);
    DayChip* chip() const { return chip_; }

private:
    DayChip* chip_;
};

// The full-width notice of the bottom area (blocked, left, admins only, deleted peer).
class RoomNoticeBar : public QWidget {
    Q_OBJECT
public:
    explicit RoomNoticeBar(QWidget* child, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// "Start a conversation with <title>" over an empty list.
class EmptyConversationPlaceholder : public QWidget {
    Q_OBJECT
public:
    EmptyConversationPlaceholder(const ChatRoom& room, bool peerOnline, QWidget* parent = nullptr);
};

}  // namespace orbelin::chats
