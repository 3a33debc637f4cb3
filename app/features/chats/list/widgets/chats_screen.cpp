/*
 * Keeps the chats tab in step with the chat engine and picks which page shows: pending, empty,
 * broken store or the list. The constructor makes the parts that last (search editor, model, row
 * actions); build() then makes the pages, followEngine() binds to the current engine and
 * refreshRooms() filters its rooms into the model. Room changes, search text, chips, window
 * resizes and a new language all end in refreshRooms(), while build() runs again only for a new
 * language. The archived page sits beside the main page in an outer stack and is closed when the
 * engine changes.
 */
#include "features/chats/list/widgets/chats_screen.h"

#include "core/l10n/app_localizations.h"
#include "core/runtime/clock_provider.h"
#include "core/runtime/ref.h"
#include "core/runtime/service_container.h"
#include "features/chats/engine/chat_engine_providers.h"
#include "features/chats/list/activity_items.h"
#include "features/chats/list/chat_list_actions.h"
#include "features/chats/list/live_group_call.h"
#include "features/chats/list/new_conversation.h"
#include "features/chats/list/notification_inputs.h"
#include "features/chats/list/widgets/archived_chats.h"
#include "features/chats/list/widgets/avatar_photos.h"
#include "features/chats/list/widgets/chat_row_menu.h"
#include "features/chats/list/widgets/chats_head.h"
#include "features/chats/list/widgets/notification_pieces.h"
#include "features/chats/list/widgets/quick_chats_row.h"
#include "features/chats/list/widgets/room_list_model.h"
#include "features/chats/list/widgets/room_list_view.h"
#include "ui/images/avatar_images.h"
#include "ui/layout/adaptive_layout.h"
#include "ui/navigation/navigator.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/headers.h"
#include "ui/widgets/overlays.h"
#include "ui/widgets/state_views.h"
#include "ui/widgets/ui_scope.h"

#include <QtCore/QEvent>

#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>
#include <algorithm>

namespace orbelin::chats {

namespace {

// The page header over a centred "No chats yet".
QWidget* makeEmptyPanel(const ChatsHeaderCallbacks& callbacks, ChatsHeaderActions& actions,
                        QWidget* context) {
    const core::AppLocalizations& texts = ui::textsOf(context);
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("chatsEmptyPanel"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeChatsHeader(callbacks, actions, context));
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget;
    auto* centre = new QVBoxLayout(body);
    centre->addStretch(1);
    auto* view = new ui::EmptyStateView(
        ui::Icon::chatBubbleOutline,
        core::pickText(texts, QStringLiteral("No chats yet"), QStringLiteral("Чат алга байна")),
        core::pickText(texts,
                       QStringLiteral("Your conversations with friends and groups appear here."),
                       QStringLiteral("Найз, группүүдтэйгээ хийсэн яриа энд харагдана.")));
    view->setObjectName(QStringLiteral("noChatsYet"));
    centre->addWidget(view);
    centre->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    return panel;
}

// The chats list when the account's store cannot be used in this run (damaged again after
// it was rebuilt): nothing else here would work, so nothing else is offered.
QWidget* makeBrokenStorePanel(QWidget* context) {
    const core::AppLocalizations& texts = ui::textsOf(context);
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("chatsStoreBroken"));
    auto* column = new QVBoxLayout(panel);
    column->addStretch(1);
    column->addWidget(new ui::EmptyStateView(
        ui::Icon::errorOutline,
        core::pickText(texts, QStringLiteral("Chats can't be opened on this device"),
                       QStringLiteral("Энэ төхөөрөмж дээр чатыг нээх боломжгүй байна")),
        core::pickText(texts,
                       QStringLiteral("The chats saved here are damaged. Restart the app to "
                                      "repair them."),
                       QStringLiteral("Энд хадгалсан чатын мэдээлэл гэмтсэн байна. Засахын тулд "
                                      "аппаа дахин эхлүүлнэ үү."))));
    column->addStretch(1);
    return panel;
}

}  // namespace

// The order counts: build() uses the clock, search editor, model, row actions and outer stack, and
// followEngine() needs ref_ and the model. A refresh asked for before ref_ exists returns at once,
// so the editor can be connected early.
ChatsScreen::ChatsScreen(core::ServiceContainer& container, ui::Navigator& navigator,
                         QWidget* parent)
    : QWidget(parent), container_(container), navigator_(navigator) {
    setObjectName(QStringLiteral("chatsScreen"));
    clock_ = container_.read(core::clockProvider);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    column->addWidget(new PushPermissionPrompt(pages_, this));
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("chatSearchInput"));
    connect(search_, &QLineEdit::textChanged, this, [this] { refresh(); });
    actions_ = new ChatRowActions(this, *clock_, this);
    model_ = new RoomListModel(
        *clock_, [this]() -> const core::AppLocalizations& { return ui::textsOf(this); }, this);
    // Rebinds first, so that the refresh reads the rooms of the engine now in force and not of the
    // one before it.
    ref_ = std::make_unique<core::ScreenRef>(container_, [this] {
        followEngine();
        refresh();
    });
    build();
    followEngine();
    refresh();
}

ChatsScreen::~ChatsScreen() {
    // The head holds the shared search editor; it goes with the list.
    if (ref_) {
        ref_->close();
    }
}

// Makes the pages from scratch, so a language change needs no update label by label. What the user
// has set up outlives it: the search text is put back, filter_ is applied to the new chips, and an
// open archived page stays in front.
void ChatsScreen::build() {
    language_ = ui::textsOf(this).localeName();
    const QString text = search_->text();
    // The old head holds the editor, so deleting the old page would delete the editor with it; it
    // is detached first. On the first run mainPage_ is null and the delete does nothing.
    search_->setParent(nullptr);
    delete mainPage_;
    // An entry whose screen (or sheet) does not exist yet gets no action, which hides it.
    const auto pushing = [this](const QString& location) -> std::function<void()> {
        if (!navigator_.hasScreen(location)) {
            return {};
        }
        // The capture copies the string: location refers to a temporary that is gone by the time
        // the action is tapped.
        return [this, location] {
            navigator_.push(location);
        };
    };
    const auto going = [this](const QString& location) -> std::function<void()> {
        if (!navigator_.hasScreen(location)) {
            return {};
        }
        return [this, location] {
            navigator_.go(location);
        };
    };
    ChatsHeaderCallbacks callbacks;
    callbacks.search = pushing(QStringLiteral("/home/search"));
    callbacks.notifications = pushing(QStringLiteral("/home/notifications"));
    // Both the pointer and the callable behind it are tested; if either is empty, newChat stays
    // empty and its button is hidden.
    if (const auto opener = container_.read(newConversationOpenerProvider); opener && *opener) {
        callbacks.newChat = [this, opener] {
            (*opener)(this, navigator_);
        };
    }
    callbacks.newGroup = going(QStringLiteral("/home/chats/new-group"));
    callbacks.findPeople = going(QStringLiteral("/home/chats/find"));

    mainPage_ = new QWidget;
    auto* mainColumn = new QVBoxLayout(mainPage_);
    mainColumn->setContentsMargins(0, 0, 0, 0);
    main_ = new QStackedWidget(mainPage_);
    mainColumn->addWidget(main_);
    // First, so it is what a page not refreshed yet shows.
    pendingPage_ = new QWidget;
    pendingPage_->setObjectName(QStringLiteral("chatsPending"));
    main_->addWidget(pendingPage_);
    // A fresh struct for each build, since the button pointers in the old one belonged to the page
    // deleted above.
    emptyActions_ = std::make_unique<ChatsHeaderActions>();
    emptyPanel_ = makeEmptyPanel(callbacks, *emptyActions_, this);
    main_->addWidget(emptyPanel_);
    brokenPanel_ = makeBrokenStorePanel(this);
    main_->addWidget(brokenPanel_);

    list_ = new RoomListView(model_, *clock_, main_);
    main_->addWidget(list_);
    head_ = new ChatsHead(
        callbacks, search_, [this](qint64 id) { openRoom(id); }, *clock_, this);
    search_->setText(text);
    list_->setHead(head_);
    connect(head_->filters, &ChatsFilterBar::changed, this, &ChatsScreen::setFilter);
    connect(head_->markAllRead, &QAbstractButton::clicked, this, &ChatsScreen::markAllRead);
    connect(head_->archivedRow, &ui::TapArea::tapped, this, &ChatsScreen::openArchived);
    connect(list_, &RoomListView::openRequested, this, &ChatsScreen::openRoom);
    connectRowMenus(list_, model_, actions_);
    head_->filters->setFilter(filter_);
    // The page goes in at index 0, and the current page is then set by hand, so a rebuild while
    // the archived page is open does not bring the list to the front.
    pages_->insertWidget(0, mainPage_);
    pages_->setCurrentWidget(archived_ ? static_cast<QWidget*>(archived_) : mainPage_);
}

// Runs once from the constructor and again from the callback given to ref_. Live calls are handed
// on and both providers are watched before the early return, because the calls can change while
// the engine stays the same.
void ChatsScreen::followEngine() {
    const LiveGroupCalls calls = ref_->watch(liveGroupCallsProvider)->state();
    model_->setLiveCalls(calls);
    if (archived_) {
        archived_->setLiveCalls(calls);
    }
    const std::shared_ptr<ChatEngine> engine = ref_->watch(chatEngineProvider);
    if (engine == engine_) {
        return;
    }
    // The old engine can outlive this switch, for example in a running "mark all read" task that
    // holds its own pointer. Without the disconnects its signals would keep refreshing a screen
    // that follows another engine.
    for (const QMetaObject::Connection& connection : engineConnections_) {
        disconnect(connection);
    }
    engineConnections_.clear();
    engine_ = engine;
    model_->setEngine(engine_.get());
    actions_->setEngine(engine_);
    // The archived page was built with the engine before this one, so it is closed and not
    // rebound.
    if (archived_) {
        closeArchived();
    }
    if (!engine_) {
        return;
    }
    // The one path that passes a change set on, which lets refreshRooms() skip unchanged rooms. A
    // change set that names no room causes no refresh.
    engineConnections_.push_back(connect(engine_.get(), &ChatEngineCore::roomsChanged, this,
                                         [this](const ChatChangeSet& changes) {
                                             if (changes.hasAnyRoom()) {
                                                 refreshRooms(&changes);
                                             }
                                         }));
    // An empty first list changes no room: the wait for it ends here.
    engineConnections_.push_back(
        connect(engine_.get(), &ChatEngineCore::firstRoomListRead, this, &ChatsScreen::refresh));
    engineConnections_.push_back(
        connect(engine_.get(), &ChatEngineCore::storeStateChanged, this, &ChatsScreen::refresh));
    // Typing goes straight to the model as a repaint of one room: it alters neither the filter
    // result nor the head, so no refresh is needed.
    engineConnections_.push_back(connect(engine_.get(), &ChatEngineCore::typingChanged, model_,
                                         &RoomListModel::repaintRoom));
    // head_ is looked up when the signal comes, so the handler reaches the current head after a
    // rebuild. The state at the time of binding is covered by refreshRooms(), which sets the same
    // visibility.
    engineConnections_.push_back(connect(engine_.get(), &ChatEngineCore::connectionStateChanged,
                                         this, [this](core::ChatConnectionState state) {
                                             head_->connecting->setVisible(
                                                 state != core::ChatConnectionState::online);
                                         }));
}

// Measures the top-level window, not this widget, which is why showEvent() puts an event filter on
// the window to catch its resizes.
bool ChatsScreen::isWide() const {
    const QWidget* top = window();
    return top && top->width() >= ui::kWideLayoutWidth;
}

bool ChatsScreen::showsEmptyPanel() const {
    return main_->currentWidget() == emptyPanel_;
}

bool ChatsScreen::showsPending() const {
    return main_->currentWidget() == pendingPage_;
}

// Serves both a chip tap and a direct call, so it also sets the chips, which a direct call has not
// touched.
void ChatsScreen::setFilter(ChatsFilter filter) {
    filter_ = filter;
    if (head_) {
        head_->filters->setFilter(filter);
    }
    refresh();
}

// The room pointer is null without an engine; otherwise it points into the engine's own list and
// is used only during this call.
int ChatsScreen::bellCount() const {
    const ActivitySources sources = notificationInputs(*ref_);
    const std::vector<ChatRoom>* rooms = engine_ ? &engine_->rooms() : nullptr;
    return countActivityItems(sources, rooms, clock_->now());
}

void ChatsScreen::refresh() {
    refreshRooms(nullptr);
}

// The one place that chooses the page and fills the model. Null changes means anything may differ,
// so every unarchived room goes through the filter; a change set allows the shortcut in the loop
// below. Each early return empties the model, so rows from an earlier state do not stay behind a
// page that hides them.
void ChatsScreen::refreshRooms(const ChatChangeSet* changes) {
    if (!ref_ || !ref_->isAlive()) {
        return;
    }
    model_->refreshTexts();
    const bool wide = isWide();
    const bool hasEngine = engine_ != nullptr;
    // The bell's sources are read (and watched) only where the bell shows.
    const int bell = wide ? 0 : bellCount();
    emptyActions_->show(wide, hasEngine, bell);
    head_->actions.show(wide, hasEngine, bell);

    // Tested before the pending case, so a broken store whose rooms were never read shows its
    // error and not a blank page.
    if (hasEngine && engine_->storeBroken()) {
        main_->setCurrentWidget(brokenPanel_);
        model_->setRooms(std::vector<ChatRoom>());
        return;
    }
    showStoreNotice();
    // A static empty list gives the reference something lasting to bind to when there is no
    // engine, and both branches being lvalues means the engine's rooms are not copied.
    static const std::vector<ChatRoom> kNone;
    const std::vector<ChatRoom>& all = hasEngine ? engine_->rooms() : kNone;
    if (all.empty() && hasEngine && !engine_->roomListRead()) {
        // The store has not answered yet: an account with rooms must never see "No chats
        // yet" on its way to them.
        main_->setCurrentWidget(pendingPage_);
        model_->setRooms(std::vector<ChatRoom>());
        return;
    }
    // Reached without an engine as well as with one whose list was read and found empty.
    if (all.empty()) {
        main_->setCurrentWidget(emptyPanel_);
        model_->setRooms(std::vector<ChatRoom>());
        if (!search_->text().isEmpty()) {
            scheduleSearchClear();
        }
        return;
    }
    main_->setCurrentWidget(list_);
    useAvatarPhotos(all);
    // Set on each refresh because build() replaces the list and the head, while useAvatarPhotos()
    // fetches the source only once. It stays null until some room has a photo.
    list_->photos()->setSource(images_.get());
    head_->quickChats->setImageSource(images_.get());
    const QString query = chatsQuery(search_->text());
    const bool plain = query.isEmpty() && filter_ == ChatsFilter::all;
    bool anyUnread = false;
    int archivedCount = 0;
    // Both vectors hold pointers into the engine's list: visible has every unarchived room, shown
    // those that also pass the filter.
    std::vector<const ChatRoom*> visible;
    visible.reserve(all.size());
    std::vector<const ChatRoom*> shown;
    shown.reserve(all.size());
    for (const ChatRoom& room : all) {
        // Archived rooms are only counted, so they turn up neither in search results nor in the
        // unread test.
        if (room.archivedAt) {
            ++archivedCount;
            continue;
        }
        visible.push_back(&room);
        // Taken before the filter, so "Mark all read" stays enabled when the unread rooms are
        // hidden by a search or a chip.
        anyUnread = anyUnread || hasUnread(room);
        // Made here also without a query: a room's titles are made when it changes, so a
        // keystroke only compares. Previews and times wait until their rows paint.
        if (!plain || !changes || changes->hasRoom(room.id)) {
            // With 500 unarchived rooms, no query, the "all" chip and a change set naming one
            // room, only that room gets here and the other 499 are shown directly. With a query,
            // another chip or no change set, all 500 get here.
            const QString& lowerTitle = model_->titlesOf(room).lowerTitle;
            if (!chatsListFilter(room, filter_, query, lowerTitle)) {
                continue;
            }
        }
        shown.push_back(&room);
    }
    // engine_ is not null from here on: without an engine the list is empty and the function has
    // already returned.
    head_->connecting->setVisible(engine_->connectionState() != core::ChatConnectionState::online);
    head_->recentSection->setVisible(plain);
    // The strip is hidden outside the plain view, so it is filled only there; going back to the
    // plain view refreshes and fills it again.
    if (plain) {
        head_->quickChats->setRooms(visible);
    }
    head_->markAllRead->setEnabled(anyUnread);
    head_->archivedRow->setVisible(archivedCount > 0 && plain);
    head_->archivedRow->setCount(archivedCount);
    // A search that none of 12 rooms matches shows the no-match view. If all rooms are archived
    // and nothing is searched or filtered, visible and shown are both empty, yet the view stays
    // hidden and the archived row stands alone.
    head_->noMatch->setVisible(shown.empty() && !(visible.empty() && plain));
    // The filter reads every room's texts: they stay cached while the rooms exist.
    model_->setRooms(shown, &all, changes);
    list_->settle();
}

bool ChatsScreen::showsBrokenStore() const {
    return main_->currentWidget() == brokenPanel_;
}

// Reached only past the broken-store return, so the two messages do not appear in one refresh. For
// a hidden screen, the refresh in showEvent() brings the notice up later.
void ChatsScreen::showStoreNotice() {
    // Once, where the user sees it: a hidden screen keeps it for its next show.
    if (!engine_ || !engine_->storeNoticePending() || !isVisible()) {
        return;
    }
    engine_->takeStoreNotice();
    const core::AppLocalizations& texts = ui::textsOf(this);
    ui::showAppSnack(
        this, core::pickText(
                  texts,
                  QStringLiteral("Chats saved here were damaged and are loading again from the "
                                 "server"),
                  QStringLiteral("Энд хадгалсан чат гэмтсэн тул серверээс дахин ачаалж байна")));
}

// clear() emits textChanged, which calls refresh(), so clearing in place would start a second
// refresh inside the first. The zero timer waits for the event loop, the flag keeps it to one
// timer, and the page is tested again because rooms may have arrived meanwhile.
void ChatsScreen::scheduleSearchClear() {
    if (clearScheduled_) {
        return;
    }
    clearScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        clearScheduled_ = false;
        if (showsEmptyPanel() && !search_->text().isEmpty()) {
            search_->clear();
        }
    });
}

void ChatsScreen::openRoom(qint64 roomId) {
    navigator_.go(QStringLiteral("/home/chats/room?id=") + QString::number(roomId));
}

void ChatsScreen::openArchived() {
    if (archived_) {
        return;
    }
    archived_ = new ArchivedChatsScreen(
        engine_, *clock_, navigator_, [this] { closeArchived(); }, pages_);
    // Read and not watched: followEngine() already watches this provider and passes later changes
    // to the open page.
    archived_->setLiveCalls(container_.read(liveGroupCallsProvider)->state());
    pages_->addWidget(archived_);
    pages_->setCurrentWidget(archived_);
}

// May be called from the archived page's own close callback, so the page is deleted later and not
// under its own call. The pointer is cleared at once; otherwise openArchived() would return early
// until the deletion had happened.
void ChatsScreen::closeArchived() {
    if (!archived_) {
        return;
    }
    pages_->setCurrentWidget(mainPage_);
    archived_->deleteLater();
    archived_ = nullptr;
}

void ChatsScreen::markAllRead() {
    // The task holds its own pointer, so the engine survives the wait even if followEngine()
    // switches to another one.
    const std::shared_ptr<ChatEngine> engine = engine_;
    if (!engine) {
        return;
    }
    tasks_.start(QStringLiteral("chats mark all read"), [this, engine]() -> QCoro::Task<void> {
        // Taken before the wait and tested after it: the screen may be gone when a failure
        // arrives, and then the snack must not touch it. OwnerGone ends the task without a
        // message.
        const auto guard = tasks_.guard();
        try {
            auto request = engine->markAllRead();
            co_await std::move(request);
        } catch (const core::OwnerGone&) {
        } catch (const std::exception& error) {
            if (guard) {
                ui::showAppSnack(this, chatActionErrorText(ui::textsOf(this), error), {}, {}, true);
            }
        }
    });
}

// Only observes: the base class result is returned, so the window still handles its resize.
bool ChatsScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && event->type() == QEvent::Resize) {
        refresh();
    }
    return QWidget::eventFilter(watched, event);
}

// The screen can be shown in a different window than before, so the filter moves along with it.
// watchedWindow_ turns null by itself if the old window was destroyed.
void ChatsScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (window() != watchedWindow_) {
        if (watchedWindow_) {
            watchedWindow_->removeEventFilter(this);
        }
        watchedWindow_ = window();
        watchedWindow_->installEventFilter(this);
    }
    // Runs on every show, so the unique flag keeps one connection where repeated shows would pile
    // them up. Qt supports that flag for member functions but not for lambdas.
    if (ui::UiScope* scope = ui::UiScope::of(this)) {
        connect(scope, &ui::UiScope::textsChanged, this, &ChatsScreen::onTextsChanged,
                Qt::UniqueConnection);
    }
    // Built before it had a window: the scope's language shows from the first frame.
    onTextsChanged();
    // Needed even after onTextsChanged(), which does nothing when the language is the same: the
    // window's width may differ and a store notice may be waiting.
    refresh();
}

// build() records the language it used, so a signal without a real change costs one comparison.
// Cached row texts are dropped first, or the new list would show them in the old language.
void ChatsScreen::onTextsChanged() {
    if (ui::textsOf(this).localeName() != language_) {
        model_->invalidateTexts();
        build();
        refresh();
    }
}

// Scans the rooms on each refresh until the first photo turns up, either the room's own or its
// peer's; after that the flag spares the scan.
void ChatsScreen::useAvatarPhotos(const std::vector<ChatRoom>& rooms) {
    if (photosSet_) {
        return;
    }
    // The image source needs the media cache: asked for only once a room has a photo.
    const bool any = std::any_of(rooms.begin(), rooms.end(), [](const ChatRoom& room) {
        return room.avatar || (room.peer && room.peer->avatar);
    });
    if (any) {
        photosSet_ = true;
        images_ = container_.read(ui::avatarImageSourceProvider);
    }
}

}  // namespace orbelin::chats
