/*
 * Turns a request on a chat row into a popup menu or a bottom sheet, and the picked action into an
 * engine request that runs in a task scope. Both forms offer the same actions and end in
 * runChatListAction, which sends a request, opens the mute sheet, or archives with an Undo. Most
 * failures pass through showChatActionError, which shows them as a snack bar; muting has its own
 * error path. Menus and requests can outlive the widgets around them, so the code keeps rooms by
 * value, widgets in QPointers, and tests a scope guard after waiting.
 */
#include "features/chats/list/widgets/chat_row_menu.h"

#include "core/api/error_text.h"
#include "core/base/clock.h"
#include "core/l10n/app_localizations.h"
#include "core/runtime/clock_provider.h"
#include "core/runtime/service_container.h"
#include "features/chats/engine/chat_engine.h"
#include "features/chats/engine/chat_engine_providers.h"
#include "features/chats/list/widgets/room_list_model.h"
#include "features/chats/list/widgets/room_list_view.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/icon_view.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/list_row.h"
#include "ui/widgets/overlays.h"
#include "ui/widgets/ui_scope.h"

#include <QtGui/QPainter>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

namespace orbelin::chats {

namespace {

// Unarchive leaves the switch by break, so the function ends in a return on every path; without a
// default, a compiler can warn about an action that has no icon.
ui::Icon iconOf(ChatListAction action) {
    switch (action) {
        case ChatListAction::pin:
        case ChatListAction::unpin:
            return ui::Icon::pushPin;
        case ChatListAction::markUnread:
            return ui::Icon::markChatUnread;
        case ChatListAction::markRead:
            return ui::Icon::markChatRead;
        case ChatListAction::mute:
            return ui::Icon::notificationsOff;
        case ChatListAction::unmute:
            return ui::Icon::notificationsActive;
        case ChatListAction::archive:
            return ui::Icon::archive;
        case ChatListAction::unarchive:
            break;
    }
    return ui::Icon::unarchive;
}

QIcon glyphIcon(ui::Icon icon, const QColor& color) {
    QPixmap pixmap(40, 40);
    // 40 device pixels at ratio 2 make a 20 × 20 logical area, so the font size and the rectangle
    // below are in logical units and the glyph stays sharp on dense screens.
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setFont(ui::iconFont(20));
    painter.setPen(color);
    painter.drawText(QRectF(0, 0, 20, 20), Qt::AlignCenter, ui::glyph(icon));
    return QIcon(pixmap);
}

// One tappable sheet row: optional icon, the label; closes the sheet with `value`.
ui::ListRow* sheetRow(const QString& key, const QString& label, std::optional<ui::Icon> icon,
                      QWidget* parent) {
    ui::ListRow::Parts parts;
    if (icon) {
        parts.leading = new ui::IconView(*icon, 20, &ui::AppColors::text);
    }
    parts.title = label;
    parts.titleSize = 15;
    parts.padding = QMargins(20, 14, 20, 14);
    auto* row = new ui::ListRow(std::move(parts), parent);
    // The key serves as the object name. The tap is connected by the callers, because one closes
    // the sheet with a number and the other with a string.
    row->setObjectName(key);
    row->setAccessibleName(label);
    row->setTappable(true);
    return row;
}

}  // namespace

ChatRowActions::ChatRowActions(QWidget* context, core::Clock& clock, QObject* parent)
    : QObject(parent), context_(context), clock_(clock) {}

ChatRowActions::~ChatRowActions() {
    // Both pointers are null once their widget has gone, and deleting null does nothing. The sheet
    // is removed through the event loop instead of at once.
    delete menu_;
    if (sheet_) {
        sheet_->deleteLater();
    }
}

void ChatRowActions::showChatRowMenu(const ChatRoom& room, std::optional<QPoint> globalPos) {
    if (!context_ || !engine_) {
        return;
    }
    const core::AppLocalizations& texts = ui::textsOf(context_);
    // The list of actions is worked out once, at opening, from the room as it is then and the
    // current time; a menu left open does not follow later changes.
    const std::vector<ChatListAction> actions = chatListActionsFor(room, clock_.now());
    if (globalPos) {
        // At most one popup stands: an older one goes first. A menu that closes by itself is
        // deleted too, and `menu_` then reads null.
        delete menu_;
        menu_ = new QMenu(context_);
        menu_->setObjectName(QStringLiteral("chatRowMenu"));
        menu_->setAttribute(Qt::WA_DeleteOnClose);
        // The window's scope gives the menu the theme and the app's font (UiScope).
        const QColor iconColor = ui::colorsOf(context_).text;
        for (const ChatListAction action : actions) {
            QAction* item = menu_->addAction(glyphIcon(iconOf(action), iconColor),
                                             chatListActionLabel(texts, action));
            item->setObjectName(chatListActionKey(action));
            // The room is copied into the handler, as the caller's reference may point into a
            // model that is rebuilt while the menu is open.
            connect(item, &QAction::triggered, this,
                    [this, room, action] { runChatListAction(room, action); });
        }
        // Anchored at a 1 × 1 rectangle at the pointer.
        menu_->popup(*globalPos);
        return;
    }
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const ChatListAction action : actions) {
        auto* row = sheetRow(chatListActionKey(action), chatListActionLabel(texts, action),
                             iconOf(action), column);
        layout->addWidget(row);
        // A tap only closes the sheet with the action's number; the action runs in the `closed`
        // handler below. `sheet_` is set after the rows are built, so it is read at the time of
        // the tap.
        connect(row, &ui::ListRow::tapped, this, [this, action] {
            if (sheet_) {
                sheet_->closeWith(static_cast<int>(action));
            }
        });
    }
    sheet_ = ui::showAppSheet(context_, column);
    connect(sheet_, &ui::AppSheet::closed, this, [this, room](const QVariant& value) {
        // A sheet dismissed without a choice gives an invalid value and nothing runs. An action
        // numbered 0 still counts, since a QVariant holding 0 is valid.
        if (value.isValid() && context_) {
            runChatListAction(room, static_cast<ChatListAction>(value.toInt()));
        }
    });
}

// For requests with nothing to do after success: the true or false of showChatActionError is
// dropped. archive() needs that result for its Undo, so it is started on the scope directly.
void ChatRowActions::start(const QString& what, Operation operation) {
    tasks_.start(what, [this, operation = std::move(operation)]() -> QCoro::Task<void> {
        auto run = showChatActionError(operation);
        co_await std::move(run);
    });
}

void ChatRowActions::runChatListAction(const ChatRoom& room, ChatListAction action) {
    // Each request captures this shared pointer, so the engine lives until the request ends even
    // if setEngine puts another in its place.
    const std::shared_ptr<ChatEngine> engine = engine_;
    if (!engine) {
        return;
    }
    const qint64 id = room.id;
    switch (action) {
        case ChatListAction::pin:
        case ChatListAction::unpin: {
            const bool pin = action == ChatListAction::pin;
            start(QStringLiteral("chat pin"), [engine, id, pin]() -> QCoro::Task<void> {
                // After the id come unread, pinned and archived; an action gives a value only for
                // its own and passes nullopt for the others. Pin sends true here, unpin false.
                return engine->setPrefs(id, std::nullopt, pin, std::nullopt);
            });
            return;
        }
        case ChatListAction::markUnread:
            start(QStringLiteral("chat mark unread"), [engine, id]() -> QCoro::Task<void> {
                return engine->setPrefs(id, true, std::nullopt, std::nullopt);
            });
            return;
        case ChatListAction::markRead:
            start(QStringLiteral("chat mark read"),
                  [engine, id]() -> QCoro::Task<void> { return engine->markRoomRead(id); });
            return;
        case ChatListAction::mute:
            // No request yet: it is sent by mute() once a choice is made on the sheet.
            showMuteSheet(room);
            return;
        case ChatListAction::unmute:
            start(QStringLiteral("chat unmute"), [engine, id]() -> QCoro::Task<void> {
                return engine->muteRoom(id, std::nullopt);
            });
            return;
        case ChatListAction::archive:
        case ChatListAction::unarchive:
            tasks_.start(QStringLiteral("chat archive"),
                         archive(room, action == ChatListAction::archive));
            return;
    }
}

// The operation is taken by value so that this coroutine's frame keeps it, and all it captured,
// until the awaited task ends. A lambda that is itself a coroutine, as in undoArchive, reads its
// captures after suspending and depends on that.
QCoro::Task<bool> ChatRowActions::showChatActionError(Operation operation) {
    const auto guard = tasks_.guard();
    try {
        auto run = operation();
        co_await std::move(run);
        co_return true;
    } catch (const core::OwnerGone&) {
        // An ended owner is no error for the user, so it gives false without a snack bar; this
        // handler stands before the general one for that reason.
        co_return false;
    } catch (const std::exception& error) {
        // The guard comes first because `context_` is a member of this object, which may have gone
        // during the wait.
        if (guard && context_) {
            const QString text = chatActionErrorText(ui::textsOf(context_), error);
            ui::showAppSnack(context_, text, {}, {}, true);
        }
    }
    co_return false;
}

QCoro::Task<void> ChatRowActions::archive(ChatRoom room, bool archived) {
    const auto guard = tasks_.guard();
    const std::shared_ptr<ChatEngine> engine = engine_;
    const qint64 id = room.id;
    // Kept for Undo, which must know whether to pin the room again as well as bring it back.
    const bool wasPinned = room.pinnedAt.has_value();
    auto change = showChatActionError([engine, id, archived]() -> QCoro::Task<void> {
        return engine->setPrefs(id, std::nullopt, std::nullopt, archived);
    });
    const bool done = co_await std::move(change);
    // After a failure the error snack bar has been shown already, so no success text or Undo
    // follows.
    if (!guard || !done || !context_) {
        co_return;
    }
    const core::AppLocalizations& texts = ui::textsOf(context_);
    const QString text = archived ? core::pickText(texts, QStringLiteral("Chat archived"),
                                                   QStringLiteral("Чатыг архивлалаа"))
                                  : core::pickText(texts, QStringLiteral("Chat unarchived"),
                                                   QStringLiteral("Чатыг архиваас гаргалаа"));
    // The snack bar may stay up longer than this object, so its Undo holds a QPointer and does
    // nothing once that is null.
    const QPointer<ChatRowActions> self(this);
    ui::showAppSnack(
        context_, text, core::pickText(texts, QStringLiteral("Undo"), QStringLiteral("Буцаах")),
        [self, id, wasPinned, archived] {
            if (!self) {
                return;
            }
            // Undoing an archive may take two requests and has its own coroutine; undoing an
            // unarchive is one request that sets archived to true again.
            if (archived) {
                self->tasks_.start(QStringLiteral("chat archive undo"),
                                   self->undoArchive(id, wasPinned));
                return;
            }
            const std::shared_ptr<ChatEngine> engine = self->engine_;
            if (engine) {
                self->start(QStringLiteral("chat unarchive undo"),
                            [engine, id]() -> QCoro::Task<void> {
                                return engine->setPrefs(id, std::nullopt, std::nullopt, true);
                            });
            }
        });
}

QCoro::Task<void> ChatRowActions::undoArchive(qint64 roomId, bool wasPinned) {
    const std::shared_ptr<ChatEngine> engine = engine_;
    if (!engine) {
        co_return;
    }
    // Brings the room back and, if it was pinned, pins it again in the same request. If the pin
    // limit was reached meanwhile, that request fails, a second one only unarchives, and the limit
    // error is then thrown on so that showChatActionError reports it. If the second request fails
    // too, its own error is shown instead.
    auto undo = showChatActionError([engine, roomId, wasPinned]() -> QCoro::Task<void> {
        if (!wasPinned) {
            auto unarchive = engine->setPrefs(roomId, std::nullopt, std::nullopt, false);
            co_await std::move(unarchive);
            co_return;
        }
        std::exception_ptr pinFailure;
        try {
            auto repin = engine->setPrefs(roomId, std::nullopt, true, false);
            co_await std::move(repin);
        } catch (const std::exception& error) {
            if (!isPinLimitError(error)) {
                throw;
            }
            // Stored and handled after the catch block, because C++ does not allow co_await inside
            // a handler.
            pinFailure = std::current_exception();
        }
        if (pinFailure) {
            // Back in the list unpinned; the pin-limit message follows.
            auto unarchive = engine->setPrefs(roomId, std::nullopt, std::nullopt, false);
            co_await std::move(unarchive);
            std::rethrow_exception(pinFailure);
        }
    });
    co_await std::move(undo);
}

void ChatRowActions::showMuteSheet(const ChatRoom& room, core::CancelTokenPtr cancel) {
    if (!context_ || !engine_) {
        return;
    }
    const core::AppLocalizations& texts = ui::textsOf(context_);
    // Decided at opening: a room whose mute has run out by now gets no unmute row.
    const bool muted = room.isMuted(clock_.now());
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("muteSheet"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The lambda captures by reference and is used only while the sheet is built; the tap handler
    // inside it takes its own copy of the value, as it runs later.
    const auto addChoice = [&](const MuteChoice& choice, std::optional<ui::Icon> icon) {
        const QString label =
            QString::fromUtf16(core::isMongolian(texts) ? choice.mongolian : choice.english);
        auto* row = sheetRow(QLatin1String(choice.key), label, icon, column);
        layout->addWidget(row);
        const QString value = QLatin1String(choice.value);
        connect(row, &ui::ListRow::tapped, this, [this, value] {
            if (sheet_) {
                sheet_->closeWith(value);
            }
        });
    };
    for (const MuteChoice& choice : kMuteChoices) {
        addChoice(choice, std::nullopt);
    }
    if (muted) {
        addChoice(kUnmuteChoice, ui::Icon::notificationsActive);
    }
    sheet_ = ui::showAppSheet(context_, column);
    connect(sheet_, &ui::AppSheet::closed, this, [this, room, cancel](const QVariant& value) {
        // An empty string is still a valid value and goes on to mute(); only a sheet closed
        // without a choice stops here.
        if (value.isValid()) {
            tasks_.start(QStringLiteral("chat mute"), mute(room, value.toString(), cancel));
        }
    });
}

QCoro::Task<void> ChatRowActions::mute(ChatRoom room, QString choice, core::CancelTokenPtr cancel) {
    const auto guard = tasks_.guard();
    const std::shared_ptr<ChatEngine> engine = engine_;
    // Taken before anything is awaited: the row may be gone when the answer comes.
    const QPointer<ui::SnackBarHost> host = ui::SnackBarHost::of(context_);
    // The language is read before the wait and both text sets live in this frame, so an error can
    // be worded even when the screen has closed.
    const bool mongolian = core::isMongolian(ui::textsOf(context_));
    const core::MongolianTexts mn;
    const core::EnglishTexts en;
    // An empty choice leaves this unset, which is the same call that the unmute action makes.
    std::optional<QString> until;
    if (!choice.isEmpty()) {
        until = choice;
    }
    try {
        // The caller's token wins when there is one; otherwise the request is tied to this
        // object's own scope.
        auto request = engine->muteRoom(room.id, until, cancel ? cancel : tasks_.token());
        co_await std::move(request);
    } catch (const core::OwnerGone&) {
        co_return;
    } catch (const std::exception& error) {
        if (!guard) {
            co_return;
        }
        const std::optional<QString> text =
            core::errorText(mongolian ? static_cast<const core::AppLocalizations&>(mn) : en, error);
        // No text means that there is nothing to show for this error, and a null host means that
        // its window has gone.
        if (text && host) {
            host->show(*text);
        }
    }
}

void showMuteSheet(QWidget* screen, core::ServiceContainer& container, const ChatRoom& room,
                   core::CancelTokenPtr cancel) {
    // The screen's own helper is used again on later calls. Only direct children are searched, so
    // one that belongs to a nested widget is not taken by mistake. A new one has the screen as its
    // parent and ends with it.
    auto* actions = screen->findChild<ChatRowActions*>(QString(), Qt::FindDirectChildrenOnly);
    if (!actions) {
        actions = new ChatRowActions(screen, *container.read(core::clockProvider), screen);
    }
    actions->setEngine(container.read(chatEngineProvider));
    actions->showMuteSheet(room, std::move(cancel));
}

// The signals carry a room id, not a row, and the room is looked up when they arrive; if it has
// left the model, no menu opens. The connections end with `actions`, while `model` is a plain
// pointer and must live as long as they do.
void connectRowMenus(RoomListView* list, RoomListModel* model, ChatRowActions* actions) {
    QObject::connect(list, &RoomListView::menuRequested, actions,
                     [model, actions](qint64 id, QPoint pos) {
                         if (const ChatRoom* room = model->roomAt(model->indexOfRoom(id))) {
                             actions->showChatRowMenu(*room, pos);
                         }
                     });
    QObject::connect(list, &RoomListView::sheetRequested, actions, [model, actions](qint64 id) {
        if (const ChatRoom* room = model->roomAt(model->indexOfRoom(id))) {
            actions->showChatRowMenu(*room, std::nullopt);
        }
    });
}

}  // namespace orbelin::chats
