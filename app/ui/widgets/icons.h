#pragma once

#include <QtCore/QString>

namespace orbelin::ui {

// Code points of the Material icons font used by the kit and its screens.
enum class Icon : char32_t {
    search = 0xe8b6,
    close = 0xe5cd,
    lockOutline = 0xe899,
    visibility = 0xe8f4,
    visibilityOff = 0xe8f5,
    chevronRight = 0xe5cc,
    settings = 0xe8b8,
    person = 0xe7fd,
    notifications = 0xe7f4,
    language = 0xe894,
    palette = 0xe40a,
    logout = 0xe9ba,
    deleteOutline = 0xe872,
    chat = 0xe0b7,
    call = 0xe0b0,
    videocam = 0xe04b,
    add = 0xe145,
    moreVert = 0xe5d4,
    errorOutline = 0xe001,
    inbox = 0xe156,
    refresh = 0xe5d5,
    arrowBack = 0xe5c4,
    volumeOff = 0xe04f,
    darkMode = 0xe51c,
    info = 0xe88e,
    devices = 0xe1b1,
    edit = 0xe3c9,
    lock = 0xe897,
    chatBubbleOutline = 0xe0cb,
    article = 0xef42,
    personOutline = 0xe7ff,
    notificationsNone = 0xe7f5,
    arrowForward = 0xe5c8,
    mailOutline = 0xe0e1,
    cloudOff = 0xe2c1,
    smartphone = 0xe32c,
    computer = 0xe30a,
    globe = 0xe80b,
    qrCodeScanner = 0xf206,
    // The chats list: row badges, the row menu and the header actions.
    pushPin = 0xf10d,
    archive = 0xe149,
    unarchive = 0xe169,
    markChatUnread = 0xf189,
    markChatRead = 0xf18b,
    notificationsOff = 0xe7f6,
    notificationsActive = 0xe7f7,
    campaign = 0xef49,
    groupAdd = 0xe7f0,
    personSearch = 0xf106,
    smartToy = 0xf06c,
    // The global search and the new conversation sheet.
    searchOff = 0xea76,
    people = 0xe7fb,
    // The media viewer.
    brokenImage = 0xe3ad,
    playArrow = 0xe037,
    chevronLeft = 0xe5cb,
    // Call controls and call cards of the conversation screen.
    addCall = 0xe0e8,
    videoCall = 0xe070,
    missedVideoCall = 0xe073,
    phoneMissed = 0xe61c,
};

inline QString glyph(Icon icon) {
    const char32_t code = static_cast<char32_t>(icon);
    return QString::fromUcs4(&code, 1);
}

}  // namespace orbelin::ui
