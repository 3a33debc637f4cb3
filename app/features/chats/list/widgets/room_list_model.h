#pragma once

#include "features/chats/data/records/chat_room.h"
#include "features/chats/engine/chat_engine.h"
#include "features/chats/list/live_group_call.h"
#include "features/chats/list/room_row_cache.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QTimeZone>

#include <functional>
#include <vector>

namespace orbelin::core {
class AppLocalizations;
class Clock;
}  // namespace orbelin::core

namespace orbelin::chats {

// The rows of a room list: an optional head row (the screen's header, search and chips sit
// over it and scroll with the rooms), then one row per room. Rows expose their keys
// ("room-<id>", and the parts "unread-<id>", "draft-<id>"...) through roles and their
// accessible text, so tests and assistive tools find them without pixels.
class RoomListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,  // "room-<id>", or "chatsHead"
        PartKeysRole,                // the keys of the row's painted parts
        RoomIdRole,
    };
    // What a change of the rows' content moves: never their size, so the view need not lay
    // the rows out again.
    static const QList<int> kContentRoles;

    RoomListModel(core::Clock& clock, std::function<const core::AppLocalizations&()> texts,
                  QObject* parent = nullptr);

    void setEngine(ChatEngine* engine);
    ChatEngine* engine() const { return engine_; }
    // The live group calls the rows show; a change repaints them.
    void setLiveCalls(LiveGroupCalls calls);
    std::optional<LiveGroupCall> liveCallOf(const ChatRoom& room) const {
        return liveGroupCallOf(liveCalls_, room);
    }
    core::Clock& clock() const { return clock_; }
    // The language of the rows, read from the scope by refreshTexts(): asking the scope for
    // every row would walk the widget tree each time.
    const core::AppLocalizations& texts() const;
    void refreshTexts();

    // 0 removes the head row.
    void setHeadHeight(int height);
    int headHeight() const { return headHeight_; }
    bool hasHead() const { return headHeight_ > 0; }

    // Same rooms in the same order: the rows whose room changed are told to repaint;
    // otherwise a reset.
    void setRooms(std::vector<ChatRoom> rooms);
    // The same from the engine's list: rooms equal to the row already held are not copied.
    // With `known`, the cached texts of those rooms stay even when they are not shown (a
    // filter that hides them now will show them again).
    // With `changes` (what changed since the last call): rows of rooms not named there are
    // taken as they are, and a room that moved rewrites only the rows it passed over (rows
    // are all one height, so nothing is laid out again).
    void setRooms(const std::vector<const ChatRoom*>& rooms,
                  const std::vector<ChatRoom>* known = nullptr,
                  const ChatChangeSet* changes = nullptr);
    const std::vector<ChatRoom>& rooms() const { return rooms_; }
    const ChatRoom* roomAt(const QModelIndex& index) const;
    QModelIndex indexOfRoom(qint64 roomId) const;
    // The cached texts of a room row (per revision and language).
    const RoomRowTexts& textsOf(const ChatRoom& room) const;
    // Only its title and lower-cased title are sure to be current: what the filter reads.
    const RoomRowTexts& titlesOf(const ChatRoom& room) const;
    // Drops cached texts (a language change).
    void invalidateTexts();
    const RoomRowCache& rowCache() const { return cache_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The part keys of a room row, as painted now.
    QStringList partKeysOf(const ChatRoom& room) const;
    bool typingIn(qint64 roomId) const;
    // The room's row paints again (someone started or stopped typing in it).
    void repaintRoom(qint64 roomId);

private:
    int firstRoomRow() const { return hasHead() ? 1 : 0; }
    void replaceRooms(std::vector<ChatRoom> rooms, const std::vector<ChatRoom>* known);
    // setRooms with `changes` for a list of the same length.
    void rewriteChangedRows(const std::vector<const ChatRoom*>& rooms,
                            const ChatChangeSet& changes);
    // Replaces rows i where changed(i) with next(i), telling runs of changed rows.
    template <typename Changed, typename Next>
    void rewriteRows(Changed&& changed, Next&& next);
    template <typename RoomAt>
    void takeChangedRooms(RoomAt&& roomAt);
    QString accessibleTextOf(const ChatRoom& room) const;

    core::Clock& clock_;
    std::function<const core::AppLocalizations&()> texts_;
    QPointer<ChatEngine> engine_;
    int headHeight_ = 0;
    bool mongolian_ = false;
    std::vector<ChatRoom> rooms_;
    LiveGroupCalls liveCalls_;
    mutable RoomRowCache cache_;
    QTimeZone zone_ = QTimeZone::systemTimeZone();  // asked for once: it reads the disk
};

}  // namespace orbelin::chats
