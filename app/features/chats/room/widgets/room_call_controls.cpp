/*
 * Offers the ways into a call from a room: header buttons for direct rooms, header buttons for
 * groups, and a banner for a group's live call. In each widget bind() stores the port and works
 * out the state through a helper, and a click checks that stored state before calling the port.
 * Nothing refreshes between binds, so the owner must bind again when the room or the calls change.
 * The port is held in a QPointer, which turns null if the port is destroyed, and the click
 * handlers test it first.
 */
#include "features/chats/room/widgets/room_call_controls.h"

#include "core/l10n/app_localizations.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/ui_scope.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

namespace orbelin::chats {

namespace {

// Builds the pair shared by direct and group headers, voice first; the callers' std::tie depends
// on that order. Both buttons are children of `owner`, and their texts are chosen once here, so a
// later bind() doesn't retranslate them.
std::pair<ui::ObIconButton*, ui::ObIconButton*> makeVoiceVideo(QWidget* owner) {
    const core::AppLocalizations& t = ui::textsOf(owner);
    auto* voice =
        new ui::ObIconButton(ui::Icon::call, core::pickText(t, "Voice call", "Дуут дуудлага"),
                             ui::ObIconButtonVariant::outlined, owner);
    voice->setObjectName(QStringLiteral("voiceCall"));
    auto* video =
        new ui::ObIconButton(ui::Icon::videocam, core::pickText(t, "Video call", "Видео дуудлага"),
                             ui::ObIconButtonVariant::outlined, owner);
    video->setObjectName(QStringLiteral("videoCall"));
    return {voice, video};
}

// Creating the layout with `owner` installs it as that widget's layout, so this is meant to run
// once per widget. Margins are zero to let the header decide the space around the buttons.
QHBoxLayout* buttonRow(QWidget* owner) {
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    return row;
}

}  // namespace

// ---- direct rooms ------------------------------------------------------------------------

DirectCallButtons::DirectCallButtons(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("directCallButtons"));
    std::tie(voice_, video_) = makeVoiceVideo(this);
    auto* row = buttonRow(this);
    row->addWidget(voice_);
    row->addWidget(video_);
    connect(voice_, &QAbstractButton::clicked, this, [this] { start(calls::CallKind::voice); });
    connect(video_, &QAbstractButton::clicked, this, [this] { start(calls::CallKind::video); });
    // Gives the buttons a defined state before the owner's first bind(). With a null port, start()
    // does nothing.
    bind({}, nullptr, false);
}

// Keeps a copy of the room, so a click starts the call with the peer and id from the latest bind()
// even if the caller's object has since changed.
void DirectCallButtons::bind(const ChatRoom& room, RoomCallPort* port, bool callActive) {
    room_ = room;
    port_ = port;
    const bool enabled = directCallButtonsEnabled(room, port, callActive);
    voice_->setEnabled(enabled);
    video_->setEnabled(enabled);
}

// One enabled flag covers both buttons, which is why voice_ is asked even for a video call. The
// peer must be tested before it is dereferenced, as a room may have none.
void DirectCallButtons::start(calls::CallKind kind) {
    if (port_ && room_.peer && voice_->isEnabled()) {
        port_->startDirectCall(kind, callPeerOf(*room_.peer), room_.id);
    }
}

// ---- groups ------------------------------------------------------------------------------

GroupCallButtons::GroupCallButtons(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("groupCallButtons"));
    std::tie(voice_, video_) = makeVoiceVideo(this);
    join_ = new ui::ObIconButton(
        ui::Icon::addCall,
        core::pickText(ui::textsOf(this), "Join the group call", "Групп дуудлагад нэгдэх"),
        ui::ObIconButtonVariant::primarySoft, this);
    join_->setObjectName(QStringLiteral("groupCallJoinButton"));
    auto* row = buttonRow(this);
    row->addWidget(voice_);
    row->addWidget(video_);
    row->addWidget(join_);
    // Both connections capture this lambda by value. It is a local of the constructor, so
    // capturing it by reference would leave the handlers with a dangling reference once the
    // constructor returns.
    const auto startCall = [this](calls::CallKind kind) {
        if (port_ && view_.shown == GroupCallButtonsView::Shown::start && view_.enabled) {
            port_->startGroupCall(room_.id, kind);
        }
    };
    connect(voice_, &QAbstractButton::clicked, this,
            [startCall] { startCall(calls::CallKind::voice); });
    connect(video_, &QAbstractButton::clicked, this,
            [startCall] { startCall(calls::CallKind::video); });
    // The call id and kind come from the view of the latest bind(), so a click joins the call that
    // was on show then. `live` is optional and is tested before use.
    connect(join_, &QAbstractButton::clicked, this, [this] {
        if (port_ && view_.shown == GroupCallButtonsView::Shown::join && view_.enabled &&
            view_.live) {
            port_->joinLiveGroupCall(view_.live->callId, view_.live->kind);
        }
    });
    bind({}, nullptr, false);
}

// The view shows either the start pair, the join button or neither. Enabling is tied to being
// shown, so a hidden button is also disabled.
void GroupCallButtons::bind(const ChatRoom& room, RoomCallPort* port, bool callActive) {
    room_ = room;
    port_ = port;
    view_ = groupCallButtonsOf(room, port, callActive);
    const bool start = view_.shown == GroupCallButtonsView::Shown::start;
    const bool join = view_.shown == GroupCallButtonsView::Shown::join;
    voice_->setVisible(start);
    video_->setVisible(start);
    voice_->setEnabled(start && view_.enabled);
    video_->setEnabled(start && view_.enabled);
    join_->setVisible(join);
    join_->setEnabled(join && view_.enabled);
    if (join) {
        // Depends on the view carrying `live` whenever it says join. The glyph tells a live video
        // call from a voice one before the user joins.
        join_->setGlyph(view_.live->kind == calls::CallKind::video ? ui::Icon::videoCall
                                                                   : ui::Icon::addCall);
    }
    // With nothing to offer the whole widget is hidden, so it takes no room in the header's
    // layout.
    setVisible(start || join);
}

// ---- the live-call banner ----------------------------------------------------------------

GroupCallBannerHost::GroupCallBannerHost(QWidget* parent)
    : QWidget(parent)
    , icon_(new ui::TextLabel({}, ui::iconFont(20), &ui::AppColors::accent, this))
    , title_(new ui::TextLabel({}, ui::appFont(14, 700), &ui::AppColors::text, this))
    , note_(new ui::TextLabel({}, ui::appFont(12), &ui::AppColors::textMuted, this))
    , join_(new ui::KitButton(ui::KitButton::Kind::filled, {}, this))
    , return_(new ui::KitButton(ui::KitButton::Kind::filled, {}, this)) {
    setObjectName(QStringLiteral("groupCallBanner"));
    title_->setObjectName(QStringLiteral("groupCallBannerTitle"));
    note_->setObjectName(QStringLiteral("groupCallBannerNote"));
    join_->setObjectName(QStringLiteral("groupCallJoin"));
    return_->setObjectName(QStringLiteral("groupCallReturn"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 12, 9);  // 1 px of it is the border
    row->setSpacing(10);
    row->addWidget(icon_);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(title_);
    column->addWidget(note_);
    // The stretch gives spare width to the text column, which pushes the action button to the
    // right edge.
    row->addLayout(column, 1);
    row->addSpacing(2);
    row->addWidget(join_);
    row->addWidget(return_);
    connect(join_, &QAbstractButton::clicked, this, [this] {
        if (port_ && view_.action == GroupCallBannerView::Action::join && view_.actionEnabled) {
            port_->joinLiveGroupCall(view_.live.callId, view_.live.kind);
        }
    });
    // Unlike Join, this handler doesn't look at actionEnabled, just as retext() applies that flag
    // to join_ alone.
    connect(return_, &QAbstractButton::clicked, this, [this] {
        if (port_ && view_.action == GroupCallBannerView::Action::returnToCall) {
            port_->showGroupCallScreen();
        }
    });
    // An explicit hide keeps the banner from appearing together with its parent before bind() has
    // a call to show.
    hide();
}

// The room itself isn't kept, since view_ already holds the call id and kind that a click needs.
// Texts are set before the widget becomes visible, so it doesn't appear with those of an earlier
// call.
void GroupCallBannerHost::bind(const ChatRoom& room, RoomCallPort* port, bool callActive) {
    port_ = port;
    view_ = groupCallBannerOf(room, port, callActive);
    retext();
    setVisible(view_.shown);
}

// Leaves the old texts alone when nothing is shown; the banner is hidden then and they are
// rewritten before it next appears. Button labels are set here too, as the constructor leaves them
// empty, so a language change takes effect at the next bind().
void GroupCallBannerHost::retext() {
    if (!view_.shown) {
        return;
    }
    const core::AppLocalizations& t = ui::textsOf(this);
    const bool video = view_.live.kind == calls::CallKind::video;
    const int n = view_.live.participants;
    icon_->setText(ui::glyph(video ? ui::Icon::videocam : ui::Icon::call));
    QString title;
    // Mongolian uses one form for every count. English needs a separate one for a single person: 1
    // gives "1 person", while 3 gives "3 people".
    if (core::isMongolian(t)) {
        title = (video ? QStringLiteral("Групп видео дуудлага · %1 хүн")
                       : QStringLiteral("Групп дуудлага · %1 хүн"))
                    .arg(n);
    } else if (n == 1) {
        title = video ? QStringLiteral("Group video call · 1 person")
                      : QStringLiteral("Group call · 1 person");
    } else {
        title = (video ? QStringLiteral("Group video call · %1 people")
                       : QStringLiteral("Group call · %1 people"))
                    .arg(n);
    }
    title_->setText(title);
    QString note;
    // Being in the call outranks its being full, so a participant of a full call reads "You're in
    // this call". With neither, the note is empty and hidden, leaving the title alone in the
    // column.
    if (view_.mine) {
        note = core::pickText(t, "You're in this call", "Та энэ дуудлагад байна");
    } else if (view_.full) {
        note = core::pickText(t, "Call is full", "Дуудлага дүүрсэн байна");
    }
    note_->setText(note);
    note_->setVisible(!note.isEmpty());
    join_->setText(core::pickText(t, "Join", "Нэгдэх"));
    // `action` has one value at a time, so at most one of Join and Return is visible, and both may
    // be hidden.
    join_->setVisible(view_.action == GroupCallBannerView::Action::join);
    join_->setEnabled(view_.actionEnabled);
    return_->setText(core::pickText(t, "Return to call", "Дуудлага руу буцах"));
    return_->setVisible(view_.action == GroupCallBannerView::Action::returnToCall);
}

void GroupCallBannerHost::paintEvent(QPaintEvent*) {
    const ui::AppColors& c = ui::colorsOf(this);
    QPainter p(this);
    p.fillRect(rect(), c.surface);
    // Painted after the surface so that it stays on top. It takes the bottom pixel row, which the
    // layout's 9 px bottom margin leaves free.
    p.fillRect(QRect(0, height() - 1, width(), 1), c.border);
}

}  // namespace orbelin::chats
