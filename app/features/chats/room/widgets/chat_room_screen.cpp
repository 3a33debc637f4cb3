/*
 * Puts a chat room on screen: app bar, call banner, message list and the area below it.
 * ChatRoomScreenState holds the room, messages and selection; its windowChanged signal updates
 * env_, passes the diff to the list model and lets onWindowChanged() rebuild those parts of the
 * frame that changed. env_ is the set of values and callbacks the rows read, so the constructor
 * fills it before it calls open(). Typing and connection signals refresh just the header, upload
 * signals the uploading rows, and call signals the call controls and cards.
 */
#include "features/chats/room/widgets/chat_room_screen.h"

#include "core/base/async/one_shot.h"
#include "core/base/clock.h"
#include "core/base/log.h"
#include "core/l10n/app_localizations.h"
#include "core/runtime/clock_provider.h"
#include "core/runtime/screen_cancel_token.h"
#include "core/runtime/service_container.h"
#include "features/blocks/widgets/set_user_blocked.h"
#include "features/calls/call_active_flag.h"
#include "features/chats/bubble/bubble_images.h"
#include "features/chats/display/event_texts.h"
#include "features/chats/display/room_names.h"
#include "features/chats/display/widgets/room_helpers.h"
#include "features/chats/engine/chat_engine.h"
#include "features/chats/engine/chat_engine_providers.h"
#include "features/chats/room/room/message_list_view.h"
#include "features/chats/room/room/room_rules.h"
#include "features/chats/room/room/room_screen_state.h"
#include "features/chats/room/widgets/channel_footer.h"
#include "features/chats/room/widgets/composer_area.h"
#include "features/chats/room/widgets/message_list_model.h"
#include "features/chats/room/widgets/room_call_controls.h"
#include "features/chats/room/widgets/room_header_title.h"
#include "features/chats/room/widgets/room_list_items.h"
#include "features/chats/room/widgets/room_media_wiring.h"
#include "media/media_providers.h"
#include "platform/adapters/app_lifecycle.h"
#include "ui/navigation/navigator.h"
#include "ui/theme/frame_time.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/ui_scope.h"
#include "ui/widgets/virtual_row_list/virtual_row_list.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

namespace orbelin::chats {

namespace {

constexpr auto kShortcutIcon = static_cast<ui::Icon>(0xe15a);
constexpr auto kInfoOutlineIcon = static_cast<ui::Icon>(0xe88f);

QString menuText(const core::AppLocalizations& t, ChatMenuAction a) {
    switch (a) {
        case ChatMenuAction::mute:
            return core::pickText(t, "Mute", "Дуугүй болгох");
        case ChatMenuAction::block:
            return core::pickText(t, "Block", "Блоклох");
        case ChatMenuAction::unblock:
            return core::pickText(t, "Unblock", "Блокоос гаргах");
        case ChatMenuAction::report:
            return core::pickText(t, "Report", "Гомдол гаргах");
        case ChatMenuAction::disappear:
            return core::pickText(t, "Disappearing messages", "Алга болдог мессеж");
        case ChatMenuAction::withdrawConsent:
            return core::pickText(t, "Withdraw consent", "Зөвшөөрлөө цуцлах");
    }
    return {};
}

ui::TextLabel* noticeText(const QString& text, const QString& key) {
    auto* label = new ui::TextLabel(text, ui::appFont(13), &ui::AppColors::textMuted);
    label->setAlignment(Qt::AlignCenter);
    label->setWrap(true);
    label->setObjectName(key);
    return label;
}

}  // namespace

// The list in the screen state's terms; rows are the model's indexes (oldest first).
class RoomListAdapter final : public MessageListView {
public:
    // Holds the list through a QPointer, so once the list is deleted the questions below answer
    // with false, zero or nothing and the commands do nothing.
    explicit RoomListAdapter(ui::VirtualRowList& list) : list_(&list) {}
    // Settles each wait handed out by nextFrame(). A coroutine still waiting for a frame from a
    // list that is gone would otherwise not resume.
    ~RoomListAdapter() override {
        for (auto& shot : waiting_) {
            shot.setValue();
        }
    }
    bool hasPosition() const override { return list_ && list_->hasPosition(); }
    double pixels() const override { return list_ ? list_->pixels() : 0; }
    double maxScrollExtent() const override { return list_ ? list_->maxScrollExtent() : 0; }
    double viewportDimension() const override { return list_ ? list_->viewportDimension() : 0; }
    bool isRowBuilt(int row) const override { return list_ && list_->isBuilt(row); }
    std::vector<int> builtRows() const override {
        return list_ ? list_->builtRows() : std::vector<int>{};
    }
    void ensureRowVisible(int row, std::chrono::milliseconds duration, double alignment) override {
        if (list_) {
            list_->ensureVisible(row, duration, alignment);
        }
    }
    void jumpTo(double pixels) override {
        if (list_) {
            list_->jumpTo(pixels);
        }
    }
    // Waits for the list's next frameEnded signal. The signal is connected before the frame is
    // requested, so a frame that ends at once is not missed. One copy of shot goes to the signal
    // handler and one to waiting_, so the destructor can end the wait if no frame comes.
    QCoro::Task<void> nextFrame() override {
        if (!list_) {
            co_return;
        }
        core::OneShot<void> shot;
        waiting_.push_back(shot);
        // The handler has to disconnect itself after one frame, but its connection exists only
        // once connect() has returned. The shared pointer is captured first and filled afterwards.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(list_, &ui::VirtualRowList::frameEnded, list_,
                                       [shot, connection]() mutable {
                                           QObject::disconnect(*connection);
                                           shot.setValue();
                                       });
        list_->requestFrame();
        co_await shot.settled();
    }

private:
    QPointer<ui::VirtualRowList> list_;
    std::vector<core::OneShot<void>> waiting_;
};

ChatRoomScreen::ChatRoomScreen(core::ServiceContainer& container, ui::Navigator& navigator,
                               qint64 roomId, Hooks hooks, QWidget* parent)
    : QWidget(parent)
    , container_(container)
    , navigator_(navigator)
    , roomId_(roomId)
    , hooks_(std::move(hooks))
    , ref_(container, [this] { onServicesChanged(); })
    , appBar_(new QWidget)
    , appBarRow_(new QHBoxLayout(appBar_)) {
    setObjectName(QStringLiteral("chatRoomScreen"));
    engine_ = ref_.read(chatEngineProvider);
    cancel_ = ref_.watch(
        core::screenCancelTokenProvider(QStringLiteral("chat-") + QString::number(roomId)));
    clock_ = ref_.read(core::clockProvider);
    // Runs before the widgets exist, which works because it only connects signals; the controls
    // get their first state from bindCallControls() once a room is there.
    watchCalls();

    ChatRoomScreenState::Hooks h;
    h.texts = [this]() -> const core::AppLocalizations& {
        return ui::textsOf(this);
    };
    h.snack = [this](const QString& text) {
        showSnackText(this, text);
    };
    h.setUserBlocked = [this](qint64 userId, bool block) {
        return blocks::setUserBlocked(this, container_, userId, block, cancel_);
    };
    state_ = new ChatRoomScreenState(engine_.get(), roomId, *clock_, std::move(h), this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    appBarRow_->setContentsMargins(4, 6, 0, 6);
    appBarRow_->setSpacing(6);
    column->addWidget(appBar_);
    callBanner_ = new GroupCallBannerHost;
    column->addWidget(callBanner_);
    auto* back = new ui::ObIconButton(ui::Icon::arrowBack,
                                      core::pickText(ui::textsOf(this), "Back", "Буцах"),
                                      ui::ObIconButtonVariant::quiet);
    back->setObjectName(QStringLiteral("back"));
    back->setFocusPolicy(Qt::NoFocus);
    // Three steps, nearest first: end a selection, else go back one screen, else open /home/chats.
    // The last one matters when nothing lies below the room, for there pop() has no screen to
    // return to.
    connect(back, &QAbstractButton::clicked, this, [this] {
        if (state_->selection()) {
            state_->leaveSelection();
        } else if (navigator_.canPop()) {
            navigator_.pop();
        } else {
            navigator_.go(QStringLiteral("/home/chats"));
        }
    });
    appBarRow_->addWidget(back);

    messageArea_ = new QWidget;
    auto* stack = new QStackedLayout(messageArea_);
    // StackAll keeps the list visible under the placeholder that syncPlaceholder() lays over it;
    // the default mode would show one of the two.
    stack->setStackingMode(QStackedLayout::StackAll);
    list_ = new ui::VirtualRowList(*clock_);
    list_->setObjectName(QStringLiteral("messages"));
    stack->addWidget(list_);
    column->addWidget(messageArea_, 1);
    bottomHost_ = new QVBoxLayout;
    bottomHost_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(bottomHost_);

    env_.myUserId = engine_ ? engine_->userId() : 0;
    diagnostics_ = std::make_unique<BubbleDiagnostics>();
    env_.bubbles.diagnostics = diagnostics_.get();
    // Pictures are optional: if the loader can't be had, the failure is logged, images_ stays
    // empty and the constructor goes on without them.
    try {
        images_ = std::make_unique<BubbleImages>(*ref_.read(media::mediaImageLoaderProvider));
        env_.bubbles.images = images_.get();
    } catch (const std::exception& e) {
        core::logFailure(lcChats, QStringLiteral("chat pictures off"), e);
    }
    if (engine_) {
        ChatEngine* engine = engine_.get();
        // No entry gives nullopt, which differs from an upload standing at 0.
        env_.uploadProgress = [engine](const QString& clientId) -> std::optional<double> {
            const auto& progress = engine->sending().uploads.uploadProgress();
            const auto it = progress.find(clientId);
            return it == progress.end() ? std::nullopt : std::optional<double>(it->second);
        };
        // Tells the rows about a wait only while it is long and not yet over. The end itself no
        // longer counts: with an end at 30 s, a clock at 29 s gives a wait and one at 30 s gives
        // none.
        env_.uploadWait = [engine, clock = clock_]() -> std::optional<UploadWait> {
            const ChatUploads& uploads = engine->sending().uploads;
            const auto until = uploads.uploadWaitUntil();
            if (!uploads.longUploadWait() || !until || !(clock->now() < *until)) {
                return std::nullopt;
            }
            return UploadWait{*until, uploads.waitForQuota(), uploads.waitForStorage()};
        };
        // Progress and waits are not part of the rows: their rows rebind when they move, at
        // most once a frame however fast an upload reports.
        uploadsFrame_ = new QTimer(this);
        uploadsFrame_->setSingleShot(true);
        uploadsFrame_->setInterval(ui::kFrameTime);
        connect(uploadsFrame_, &QTimer::timeout, this, &ChatRoomScreen::showUploads);
        connect(engine, &ChatEngineCore::uploadsChanged, this, [this] {
            // A running timer is not restarted. With three reports inside one interval the first
            // starts it and the others change nothing; showUploads() then reads the newest values
            // from the engine. Restarting would put the refresh off for as long as reports keep
            // coming.
            if (!uploadsFrame_->isActive()) {
                uploadsFrame_->start();
            }
        });
        connect(engine, &ChatEngineCore::typingChanged, this, [this](qint64 roomId) {
            if (roomId == roomId_) {
                bindHeader();
            }
        });
        connect(engine, &ChatEngineCore::connectionStateChanged, this, [this] { bindHeader(); });
    }
    env_.onQuoteTap = [this](const ChatMessage& m) {
        if (m.replyTo) {
            state_->tasks().start(QStringLiteral("chat jump"), state_->jumpToMessage(*m.replyTo));
        }
    };
    env_.onToggleSelect = [this](const ChatMessage& m) {
        state_->toggleSelected(m);
    };
    env_.onSwipeReply = [this](const ChatMessage& m) {
        if (state_->room() && RoomFlags::of(*state_->room()).canPost && m.id) {
            state_->replyTo(m);
        }
    };
    env_.onLongPress = [this](const ChatMessage& m) {
        if (hooks_.onMessageAction && m.id) {
            hooks_.onMessageAction(*this, m);
        }
    };
    // The refresh callback checks model_ because the model is made only when the first room
    // arrives, later than this call.
    attachRoomMedia(this, *state_, container_, cancel_, env_, [this] {
        if (model_) {
            model_->refreshAll();
        }
    });
    env_.callAgain = [this](const CallEvent& call) {
        return state_->room() ? callAgainOf(*state_->room(), call, callPort_.get(), callActive())
                              : CallAgainView{};
    };
    // Asks callAgainOf() again at the click instead of relying on what the card shows: since the
    // card was bound a call may have begun or the port may have gone.
    env_.onCallAgain = [this](const CallEvent& call) {
        if (callPort_ && state_->room() &&
            callAgainOf(*state_->room(), call, callPort_.get(), callActive()).enabled) {
            runCallAgain(*state_->room(), call, *callPort_);
        }
    };
    adapter_ = std::make_unique<RoomListAdapter>(*list_);
    state_->setListView(adapter_.get());
    connect(list_, &ui::VirtualRowList::scrolled, state_, &ChatRoomScreenState::onScroll);
    // env_ gets the new time and room before the model applies the diff, since the rows read their
    // values from it. Its room pointer leads into the state's own storage and is therefore taken
    // afresh each time. For the first room there is no model yet, so that diff is passed over and
    // onWindowChanged() builds the model from the state as it now stands.
    connect(state_, &ChatRoomScreenState::windowChanged, this, [this](const RowDiff& diff) {
        env_.now = clock_->now();
        env_.room = state_->room() ? &*state_->room() : nullptr;
        if (model_ && env_.room) {
            model_->apply(diff);
        }
        onWindowChanged();
    });
    rebuildChrome();
    // Comes after the setup, since its windowChanged signals need the connection above and the
    // rows need a filled env_. Until a room arrives, the rebuildChrome() before it leaves a bar
    // with just the back button.
    state_->open();
    followLifecycle();
}

// Compares the progress and wait with what was last shown and leaves the rows alone if nothing
// moved. env_.uploadWait() looks at the clock, so a wait that has run out counts as a change too.
// That callback is set only when there is an engine, hence the check first.
void ChatRoomScreen::showUploads() {
    if (!engine_ || !model_) {
        return;
    }
    const ChatUploads& uploads = engine_->sending().uploads;
    UploadsShown now{uploads.uploadProgress(), env_.uploadWait()};
    if (!(now == uploadsShown_)) {
        uploadsShown_ = std::move(now);
        model_->refreshUploading();
    }
}

void ChatRoomScreen::followLifecycle() {
    // On the desktop the window losing activity counts as the app going to the background.
    if (auto lifecycle = ref_.read(platform::appLifecycleProvider)) {
        connect(lifecycle.get(), &platform::AppLifecycle::stateChanged, this,
                [this](platform::AppLifecycleState s) {
                    if (platform::AppLifecycle::isAway(s)) {
                        state_->saveDraftOnPause();
                    }
                });
    }
    // Quitting may come without a change to the away state, so the draft is saved here as well.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { state_->saveDraftOnPause(); });
}

// Order matters. Service changes are ignored first, then the list goes, then the adapter, whose
// destructor settles waits on frames that won't come, and last the state. List and state are
// deleted by hand because QWidget deletes its children only after this class's own members, env_
// among them, are gone.
ChatRoomScreen::~ChatRoomScreen() {
    watchingServices_ = false;
    // The list's widgets read env_ and the state: they go first.
    delete list_;
    list_ = nullptr;
    adapter_.reset();
    delete state_;
}

// Brings the frame in line with the state after each window change. The model is made once, with
// the first room, and then kept. A changed room or the start or end of a selection rebuilds bar
// and bottom; within a running selection only the bar is rebuilt, so that going from 2 to 3
// selected updates the count.
void ChatRoomScreen::onWindowChanged() {
    if (state_->room() && !model_) {
        env_.room = &*state_->room();
        model_ = new MessageListModel(*state_, &env_, this);
        list_->setModel(model_);
    }
    env_.listWidth = list_->viewport()->width();
    const bool roomChanged = state_->room() != shownRoom_;
    if (roomChanged || shownSelecting_ != state_->selection().has_value()) {
        rebuildChrome();
    } else if (state_->selection() && selectionBar_) {
        rebuildAppBar();
    }
    syncPlaceholder();
}

void ChatRoomScreen::rebuildChrome() {
    shownRoom_ = state_->room();
    shownSelecting_ = state_->selection().has_value();
    rebuildAppBar();
    rebuildBottom();
}

// Builds one of three bars: the back button alone while there is no room, the selection bar, or
// the title with its actions. The actions and the selection bar are made anew each time, while the
// back button and header_ are kept and only shown or hidden.
void ChatRoomScreen::rebuildAppBar() {
    const core::AppLocalizations& t = ui::textsOf(this);
    delete actions_;
    actions_ = nullptr;
    delete selectionBar_;
    selectionBar_ = nullptr;
    if (!state_->room()) {
        if (header_) {
            header_->hide();
        }
        return;  // loading: the back control only
    }
    const ChatRoom& room = *state_->room();
    if (QWidget* back = appBar_->findChild<QWidget*>(QStringLiteral("back"))) {
        // While selecting, the selection bar's close button leads instead.
        back->setVisible(!state_->selection());
    }
    if (state_->selection()) {
        if (header_) {
            header_->hide();
        }
        selectionBar_ = new QWidget;
        auto* row = new QHBoxLayout(selectionBar_);
        row->setContentsMargins(0, 0, 12, 0);
        auto* cancel = new ui::ObIconButton(ui::Icon::close, core::pickText(t, "Cancel", "Болих"),
                                            ui::ObIconButtonVariant::quiet);
        cancel->setObjectName(QStringLiteral("cancelSelect"));
        connect(cancel, &QAbstractButton::clicked, state_, &ChatRoomScreenState::leaveSelection);
        row->addWidget(cancel);
        const int n = state_->selectedCount();
        auto* count = new ui::TextLabel(
            core::pickText(t, QStringLiteral("%1 selected"), QStringLiteral("%1 сонгосон")).arg(n),
            ui::appFont(16, 700), &ui::AppColors::text);
        count->setObjectName(QStringLiteral("selectionCount"));
        row->addWidget(count, 1);
        auto* forward =
            new ui::ObIconButton(kShortcutIcon, core::pickText(t, "Forward", "Дамжуулах"),
                                 ui::ObIconButtonVariant::outlined);
        forward->setObjectName(QStringLiteral("forwardSelected"));
        forward->setEnabled(n > 0);
        row->addWidget(forward);
        appBarRow_->addWidget(selectionBar_, 1);
        selectionBar_->show();
        return;
    }
    // Made once and put at index 1, right behind the back button at 0. The actions are appended
    // later and so come after it.
    if (!header_) {
        header_ = new RoomHeaderTitle(*clock_);
        appBarRow_->insertWidget(1, header_, 1);
    }
    header_->show();
    bindHeader();
    const AppBarActions a = appBarActionsOf(room);

    actions_ = new QWidget;
    auto* row = new QHBoxLayout(actions_);
    row->setContentsMargins(0, 0, 12, 0);
    row->setSpacing(6);
    directCalls_ = nullptr;
    groupCalls_ = nullptr;
    if (a.callButtons) {
        directCalls_ = new DirectCallButtons;
        row->addWidget(directCalls_);
    }
    if (a.chatMenu) {
        auto* menuButton =
            new ui::ObIconButton(ui::Icon::moreVert, core::pickText(t, "More", "Бусад"),
                                 ui::ObIconButtonVariant::outlined);
        menuButton->setObjectName(QStringLiteral("chatMenu"));
        menuButton->setIconSize(20);
        // The menu is built at each click, so its entries fit the room as it is then, and
        // WA_DeleteOnClose frees it after use. popup() returns at once; the choice arrives through
        // triggered, whose handler passes the entry's key to runMenuAction().
        connect(menuButton, &QAbstractButton::clicked, this, [this, menuButton] {
            // Themed and set in the app's font by the window's scope (UiScope).
            auto* menu = new QMenu(this);
            menu->setObjectName(QStringLiteral("chatMenuPopup"));
            menu->setAttribute(Qt::WA_DeleteOnClose);
            const core::AppLocalizations& texts = ui::textsOf(this);
            for (const ChatMenuAction action : menuEntries()) {
                QAction* entry = menu->addAction(menuText(texts, action));
                entry->setObjectName(chatMenuKey(action));
                const QString key = chatMenuKey(action);
                connect(entry, &QAction::triggered, this, [this, key] { runMenuAction(key); });
            }
            menu->popup(menuButton->mapToGlobal(QPoint(0, menuButton->height())));
        });
        row->addWidget(menuButton);
    }
    if (a.groupCall) {
        groupCalls_ = new GroupCallButtons;
        row->addWidget(groupCalls_);
    }
    const QString groupInfo = QStringLiteral("/home/chats/group?id=") + QString::number(roomId_);
    if (a.groupInfo && navigator_.hasScreen(groupInfo)) {
        auto* info = new ui::ObIconButton(kInfoOutlineIcon,
                                          core::pickText(t, "Group info", "Группийн мэдээлэл"),
                                          ui::ObIconButtonVariant::outlined);
        info->setObjectName(QStringLiteral("groupInfo"));
        connect(info, &QAbstractButton::clicked, this,
                [this, groupInfo] { navigator_.go(groupInfo); });
        row->addWidget(info);
    }
    appBarRow_->addWidget(actions_);
    actions_->show();
    bindCallControls();
}

// Gives the header the room, who is typing, whether the connection is down, and what a tap opens.
// Engine signals can call it at any time, so it returns when there is no header, no room or a
// selection bar in its place. Any connection state other than online counts as connecting.
void ChatRoomScreen::bindHeader() {
    if (!header_ || !state_->room() || state_->selection()) {
        return;
    }
    const ChatRoom& room = *state_->room();
    const AppBarActions a = appBarActionsOf(room);
    std::optional<QString> typing;
    bool connecting = false;
    if (engine_) {
        if (engine_->someoneTyping(roomId_)) {
            typing = typingText(ui::textsOf(this), room, engine_->typingUserIds(roomId_));
        }
        connecting = engine_->connectionState() != core::ChatConnectionState::online;
    }
    // The title leads to screens that may not exist yet: then it leads nowhere.
    const QString groupInfo = QStringLiteral("/home/chats/group?id=") + QString::number(roomId_);
    std::function<void()> onTap;
    if (a.titleTap == AppBarActions::TitleTap::groupInfo && navigator_.hasScreen(groupInfo)) {
        onTap = [this, groupInfo] {
            navigator_.go(groupInfo);
        };
    } else if (a.titleTap == AppBarActions::TitleTap::peerProfile) {
        // Needs room.peer to be set, which this kind of title tap has to imply. Peer 42 in room 7
        // gives "id=42&chatRoomId=7".
        const QString profile = QStringLiteral("/home/chats/user?id=") +
                                QString::number(room.peer->id) + QStringLiteral("&chatRoomId=") +
                                QString::number(roomId_);
        if (navigator_.hasScreen(profile)) {
            onTap = [this, profile] {
                navigator_.push(profile);
            };
        }
    }
    header_->bind(room, typing, connecting, std::move(onTap));
}

// Fetches the call port and flag and moves the changed signals to them. If both are the same
// objects as before, nothing is done. If just one differs, both are still disconnected and
// connected again; without the disconnect the unchanged one would call syncCallControls() twice
// per change.
void ChatRoomScreen::watchCalls() {
    auto port = ref_.watch(roomCallPortProvider);
    auto flag = ref_.watch(calls::callActiveFlagProvider);
    if (port == callPort_ && flag == callFlag_) {
        return;
    }
    if (callPort_) {
        disconnect(callPort_.get(), nullptr, this, nullptr);
    }
    if (callFlag_) {
        disconnect(callFlag_.get(), nullptr, this, nullptr);
    }
    callPort_ = std::move(port);
    callFlag_ = std::move(flag);
    if (callPort_) {
        connect(callPort_.get(), &RoomCallPort::changed, this, &ChatRoomScreen::syncCallControls);
    }
    if (callFlag_) {
        connect(callFlag_.get(), &calls::CallActiveFlag::changed, this,
                &ChatRoomScreen::syncCallControls);
    }
}

// ref_ calls this when services change; the flag keeps it from touching widgets while the
// destructor runs.
void ChatRoomScreen::onServicesChanged() {
    if (!watchingServices_) {
        return;
    }
    watchCalls();
    syncCallControls();
}

bool ChatRoomScreen::callActive() const {
    return callFlag_ && callFlag_->value();
}

void ChatRoomScreen::syncCallControls() {
    bindCallControls();
    if (model_) {
        model_->refreshAll();  // the call cards' buttons
    }
}

// Hands the call state to each control that exists now; which of them do depends on the room and
// on the bar. Recording in the composer is barred while a call is active, and that is set before
// the room check because it doesn't depend on the room.
void ChatRoomScreen::bindCallControls() {
    const bool active = callActive();
    if (composer_) {
        composer_->setRecordingAllowed(!active);
    }
    if (!state_->room()) {
        callBanner_->hide();
        return;
    }
    const ChatRoom& room = *state_->room();
    if (directCalls_) {
        directCalls_->bind(room, callPort_.get(), active);
    }
    if (groupCalls_) {
        groupCalls_->bind(room, callPort_.get(), active);
    }
    callBanner_->bind(room, callPort_.get(), active);
}

// Filters the room's entries down to those that can run here. mute, report and disappear need
// their hook, block and unblock are handled by the state, and an action not named in the
// condition, such as withdrawConsent, is dropped. An entry added to runMenuAction() has to be
// added here too.
std::vector<ChatMenuAction> ChatRoomScreen::menuEntries() const {
    std::vector<ChatMenuAction> entries;
    if (!state_->room()) {
        return entries;
    }
    for (const ChatMenuAction a : chatMenuEntries(*state_->room())) {
        // An entry another feature has not plugged in yet does nothing: not shown.
        const bool runs = (a == ChatMenuAction::mute && hooks_.showMuteSheet) ||
                          a == ChatMenuAction::block || a == ChatMenuAction::unblock ||
                          (a == ChatMenuAction::report && hooks_.openReport) ||
                          (a == ChatMenuAction::disappear && hooks_.pickDisappearing);
        if (runs) {
            entries.push_back(a);
        }
    }
    return entries;
}

QStringList ChatRoomScreen::chatMenuKeys() const {
    QStringList keys;
    if (state_->room() && appBarActionsOf(*state_->room()).chatMenu) {
        for (const ChatMenuAction a : menuEntries()) {
            keys << chatMenuKey(a);
        }
    }
    return keys;
}

// Runs the entry with this key, as made by chatMenuKey(); the strings compared here have to match
// it. Room, engine and hooks are checked at the moment of the choice, since the room may have
// changed after the menu opened. An unknown key does nothing.
void ChatRoomScreen::runMenuAction(const QString& key) {
    if (!state_->room()) {
        return;
    }
    // A copy, so a hook can go on reading it if the state replaces its room meanwhile.
    const ChatRoom room = *state_->room();
    if (key == QLatin1String("mute")) {
        if (engine_ && hooks_.showMuteSheet) {
            hooks_.showMuteSheet(this, *engine_, room, cancel_);
        }
    } else if (key == QLatin1String("block") || key == QLatin1String("unblock")) {
        state_->tasks().start(QStringLiteral("chat block"),
                              state_->setBlocked(key == QLatin1String("block")));
    } else if (key == QLatin1String("report")) {
        if (hooks_.openReport && room.peer) {
            hooks_.openReport(this, room.peer->id, room.blocked == BlockedBy::me, cancel_);
        }
    } else if (key == QLatin1String("disappear")) {
        if (engine_ && hooks_.pickDisappearing) {
            hooks_.pickDisappearing(this, room, cancel_);
        }
    }
}

// Swaps the area under the list when bottomAreaOf() gives another kind. The same kind returns
// early and keeps the widget, so a composer in use isn't replaced each time some other part of the
// room changes.
void ChatRoomScreen::rebuildBottom() {
    const core::AppLocalizations& t = ui::textsOf(this);
    if (!state_->room()) {
        return;
    }
    const BottomArea area = bottomAreaOf(*state_->room());
    if (static_cast<int>(area) == shownBottom_) {
        if (channelFooter_) {
            channelFooter_->bind(*state_->room());  // the mute time may have changed
        }
        return;
    }
    shownBottom_ = static_cast<int>(area);
    // composer_ and channelFooter_ point to the same widget as bottom_ when set, so they are
    // cleared with it; bindCallControls() would otherwise use a deleted composer.
    delete bottom_;
    bottom_ = nullptr;
    composer_ = nullptr;
    channelFooter_ = nullptr;
    switch (area) {
        case BottomArea::composer:
            composer_ = new ComposerArea(*state_, this);
            // rebuildChrome() builds the app bar first, and its bindCallControls() ran before this
            // composer existed, so the call state is set here.
            composer_->setRecordingAllowed(!callActive());
            bottom_ = composer_;
            break;
        case BottomArea::cantWrite:
            bottom_ = new RoomNoticeBar(
                noticeText(core::pickText(t, "You can't write to a deleted account",
                                          "Устгагдсан хэрэглэгч рүү бичих боломжгүй"),
                           QStringLiteral("cantWrite")));
            break;
        case BottomArea::leftGroup:
            bottom_ =
                new RoomNoticeBar(noticeText(core::pickText(t, "You are no longer in this group",
                                                            "Та энэ группт байхгүй болсон"),
                                             QStringLiteral("leftGroup")));
            break;
        case BottomArea::blockedByMe: {
            auto* row = new QWidget;
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(
                noticeText(core::pickText(t, "You blocked this person", "Та энэ хүнийг блоклосон"),
                           QStringLiteral("blockedByMe")),
                1);
            auto* unblock = new ui::KitButton(ui::KitButton::Kind::tonal,
                                              core::pickText(t, "Unblock", "Блокоос гаргах"));
            unblock->setObjectName(QStringLiteral("unblockBar"));
            connect(unblock, &QAbstractButton::clicked, this, [this] {
                state_->tasks().start(QStringLiteral("chat unblock"), state_->setBlocked(false));
            });
            layout->addWidget(unblock);
            bottom_ = new RoomNoticeBar(row);
            break;
        }
        case BottomArea::blockedByThem:
            bottom_ =
                new RoomNoticeBar(noticeText(core::pickText(t, "You can't message this person",
                                                            "Энэ хүнд мессеж илгээх боломжгүй"),
                                             QStringLiteral("blockedByThem")));
            break;
        case BottomArea::channelFooter:
            channelFooter_ = new ChannelFooter(engine_.get(), *clock_, cancel_);
            channelFooter_->bind(*state_->room());
            bottom_ = channelFooter_;
            break;
        case BottomArea::adminsOnly:
            bottom_ = new RoomNoticeBar(noticeText(
                core::pickText(t, "Only admins can send messages", "Зөвхөн админ бичих боломжтой"),
                QStringLiteral("adminsOnlyPost")));
            break;
    }
    bottomHost_->addWidget(bottom_);
    bottom_->show();
}

// Shows the placeholder over the list for a room that calls for one and deletes it when that ends.
// While it is up, later window changes leave it as it was made. Making it the current widget of
// the stack raises it above the list.
void ChatRoomScreen::syncPlaceholder() {
    const bool show =
        state_->room() && showsEmptyPlaceholder(*state_->room(), state_->messages().empty());
    if (show && !placeholder_) {
        const ChatRoom& room = *state_->room();
        placeholder_ =
            new EmptyConversationPlaceholder(room, room.peer && room.peer->online, messageArea_);
        static_cast<QStackedLayout*>(messageArea_->layout())->addWidget(placeholder_);
        static_cast<QStackedLayout*>(messageArea_->layout())->setCurrentWidget(placeholder_);
        placeholder_->show();
    } else if (!show && placeholder_) {
        delete placeholder_;
        placeholder_ = nullptr;
    }
}

void ChatRoomScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The call cards, for one, take their texts when they are bound, so a new language reaches
    // them only through a rebind.
    if (event->type() == QEvent::LanguageChange && model_) {
        model_->refreshAll();
    }
}

}  // namespace orbelin::chats
