/*
 * Resolves the names of peers, rooms, senders and event actors, with a localized fallback where a
 * name is missing. The functions build on each other: eventActorName handles the cases of its own
 * and passes the rest to senderDisplayName or roomTitle, and both of these use peerDisplayName
 * when the user is the room's peer. Names are trimmed before they are tested, so one made of
 * spaces counts as missing.
 */
#include "features/chats/display/room_names.h"

#include "core/l10n/app_localizations.h"

namespace orbelin::chats {

namespace {

QString trimmedName(const std::optional<QString>& name) {
    return name ? name->trimmed() : QString();
}

QString deletedUserText(const core::AppLocalizations& texts) {
    return core::pickText(texts, QStringLiteral("Deleted user"),
                          QStringLiteral("Устгагдсан хэрэглэгч"));
}

}  // namespace

QString peerDisplayName(const core::AppLocalizations& texts, const PeerUser& peer) {
    const QString name = trimmedName(peer.displayName);
    if (!peer.deleted && !name.isEmpty()) {
        return name;
    }
    return deletedUserText(texts);
}

QString roomTitle(const core::AppLocalizations& texts, const ChatRoom& room) {
    if (room.kind == ChatKind::direct && room.peer) {
        return peerDisplayName(texts, *room.peer);
    }
    const QString name = trimmedName(room.name);
    return name.isEmpty() ? core::pickText(texts, QStringLiteral("Group"), QStringLiteral("Групп"))
                          : name;
}

QString senderDisplayName(const core::AppLocalizations& texts, const ChatRoom& room,
                          qint64 userId) {
    // The peer is tried before the member list, so its record wins when the user is in both.
    if (room.peer && room.peer->id == userId) {
        return peerDisplayName(texts, *room.peer);
    }
    const RoomMember* member = room.memberById(userId);
    if (!member) {
        return core::pickText(texts, QStringLiteral("Someone"), QStringLiteral("Хэн нэгэн"));
    }
    const QString name = trimmedName(member->displayName);
    if (!member->deleted && !name.isEmpty()) {
        return name;
    }
    return deletedUserText(texts);
}

QString eventActorName(const core::AppLocalizations& texts, const ChatRoom& room, qint64 myUserId,
                       qint64 userId) {
    if (userId == myUserId) {
        return core::pickText(texts, QStringLiteral("You"), QStringLiteral("Та"));
    }
    // This must come before senderDisplayName, which would call an actor without a member record
    // "Someone".
    if (room.kind == ChatKind::channel && !room.memberById(userId)) {
        return roomTitle(texts, room);
    }
    return senderDisplayName(texts, room, userId);
}

}  // namespace orbelin::chats
