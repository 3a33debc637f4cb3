/*
 * Builds the new conversation chooser as one scrolling column: a heading and action rows made by
 * rebuild(), then a friends area that buildFriends() replaces when the watched sign-in state or
 * friends list changes. Friend rows come in batches, and shownFriends_ holds how many the present
 * area has, so scrolling and rebuilding go on from the same count. Tapping a friend starts
 * runOpenChat(), which marks the friend in openingUserId_, waits for the engine, then closes the
 * sheet and goes to the room, or makes the rows tappable again and reports the failure.
 */
#include "features/chats/search/widgets/new_conversation_sheet.h"

#include "core/base/log.h"
#include "core/l10n/app_localizations.h"
#include "core/runtime/service_container.h"
#include "features/chats/engine/chat_engine_providers.h"
#include "features/chats/list/signed_in.h"
#include "features/chats/search/search_texts.h"
#include "features/chats/search/widgets/search_rows.h"
#include "features/social/social_providers.h"
#include "ui/images/avatar_images.h"
#include "ui/navigation/navigator.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/headers.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/icon_view.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/list_row.h"
#include "ui/widgets/overlays.h"
#include "ui/widgets/state_views.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/ui_scope.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

namespace orbelin::chats {

namespace {

// The 43 px disc with an icon that leads the action rows.
class ActionDisc final : public QWidget {
public:
    ActionDisc(ui::Icon icon, double iconSize, QWidget* parent = nullptr)
        : QWidget(parent), icon_(icon), iconSize_(iconSize) {
        setFixedSize(43, 43);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::AppColors& c = ui::colorsOf(this);
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(c.accentSoft);
        painter.drawEllipse(QRectF(rect()));
        painter.setPen(c.accent);
        painter.setFont(ui::iconFont(iconSize_));
        // The icon is a character of the icon font, so it is drawn as text, centred in the disc's
        // own rectangle.
        painter.drawText(rect(), Qt::AlignCenter, ui::glyph(icon_));
    }

private:
    ui::Icon icon_;
    double iconSize_;
};

// Walks up from the widget itself to the nearest sheet around it. Null when the widget stands
// outside a sheet, which both callers handle.
ui::AppSheet* sheetOf(const QWidget* widget) {
    for (QWidget* up = const_cast<QWidget*>(widget); up; up = up->parentWidget()) {
        if (auto* sheet = qobject_cast<ui::AppSheet*>(up)) {
            return sheet;
        }
    }
    return nullptr;
}

}  // namespace

// The members are set up in the order the class declares them: column_ is laid on body_, so body_
// must stay declared before it.
NewConversationSheet::NewConversationSheet(core::ServiceContainer& container,
                                           ui::Navigator& navigator, QWidget* parent)
    : QWidget(parent)
    , ref_(container, [this] { rebuildFriends(); })
    , navigator_(navigator)
    , buildFriends_([this] { buildFriends(); })
    , body_(new QWidget())
    , column_(new QVBoxLayout(body_))
    , tasks_(QStringLiteral("newConversationSheet"), lcChats) {
    setObjectName(QStringLiteral("newConversationSheet"));
    images_ = ref_.read(ui::avatarImageSourceProvider).get();
    column_->setContentsMargins(0, 0, 0, 8);
    column_->setSpacing(0);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setWidget(body_);
    body_->setAutoFillBackground(false);  // setWidget turned it on
    outer->addWidget(scroll_);
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &NewConversationSheet::growFriends);
    // A range change counts as well as a scroll: when a new batch has been laid out and still
    // leaves too little below the view, this asks for the next one without the user scrolling.
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &NewConversationSheet::growFriends);
    rebuild();
}

// The height the content needs, at most 80 % of the window's; the rest scrolls.
QSize NewConversationSheet::sizeHint() const {
    QSize hint = body_->sizeHint();
    // Outside a window, window() is the sheet itself, and its own height must not limit it. In a
    // window 1000 px high the hint stops at 800.
    if (const QWidget* top = window(); top && top != this) {
        hint.setHeight(std::min(hint.height(), top->height() * 8 / 10));
    }
    return hint;
}

void NewConversationSheet::showEvent(QShowEvent* event) {
    // The connection is made once, at the first show that finds a scope; later shows skip this
    // block.
    if (!textsConnection_) {
        if (auto* scope = ui::UiScope::of(this)) {
            textsConnection_ =
                connect(scope, &ui::UiScope::textsChanged, this, &NewConversationSheet::rebuild);
            if (core::isMongolian(scope->texts()) != builtMongolian_) {
                rebuild();  // built before it reached the window's language
            }
        }
    }
    QWidget::showEvent(event);
}

// Replaces the whole column, since headings and action rows carry texts of one language. Taking an
// item from the layout leaves its widget alive, so the widget is hidden now and deleted by the
// event loop.
void NewConversationSheet::rebuild() {
    while (QLayoutItem* item = column_->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    // The old friends area was among the widgets just given to deleteLater(), so buildFriends()
    // must not find it here and remove it a second time.
    friends_ = nullptr;
    builtMongolian_ = core::isMongolian(ui::textsOf(this));
    const SearchTexts texts(ui::textsOf(this));

    auto* heading = new QWidget(body_);
    auto* headingColumn = new QVBoxLayout(heading);
    headingColumn->setContentsMargins(20, 4, 20, 8);
    headingColumn->setSpacing(4);
    headingColumn->addWidget(new ui::TextLabel(texts.newConversationTitle(), ui::appFont(20, 800),
                                               &ui::AppColors::text, heading));
    headingColumn->addWidget(ui::makeCaption(texts.newConversationCaption(), heading));
    column_->addWidget(heading);

    struct Action {
        const char* key;
        ui::Icon icon;
        double iconSize;
        QString title;
        const char* location;
    };
    const Action actions[] = {
        {"newGroup", ui::Icon::groupAdd, 22, texts.createGroup(), "/home/chats/new-group"},
        {"newChannel", ui::Icon::campaign, 20, texts.newChannel(), "/home/chats/new-channel"},
        {"findPeople", ui::Icon::personSearch, 20, texts.findPeople(), "/home/chats/find"},
    };
    for (const Action& action : actions) {
        const QString location = QString::fromLatin1(action.location);
        if (!navigator_.hasScreen(location)) {
            continue;  // its screen is still to come
        }
        ResultRowParts row;
        row.key = QString::fromLatin1(action.key);
        row.leading = new ActionDisc(action.icon, action.iconSize);
        row.title = action.title;
        // The location is captured by value, as the local string ends with this pass of the loop
        // while the row keeps the callback.
        row.onTap = [this, location] {
            closeAndGo(location);
        };
        column_->addWidget(makeResultRow(std::move(row), images_, body_));
    }
    // Runs last because buildFriends() appends its area at the end of the column, below the action
    // rows.
    rebuildFriends();
}

void NewConversationSheet::rebuildFriends() {
    buildFriends_.run();
}

// Fills a new area beside the old one and swaps them at the end. The area starts with a spinner,
// an error, an empty state or the section header, and the first batch of rows follows where there
// are friends.
void NewConversationSheet::buildFriends() {
    const SearchTexts texts(ui::textsOf(this));
    QWidget* next = new QWidget(body_);
    auto* area = new QVBoxLayout(next);
    area->setContentsMargins(0, 0, 0, 0);
    area->setSpacing(0);

    const bool signedIn = *ref_.watch(isSignedInProvider);
    std::shared_ptr<social::UserList> friends;
    // Signed out, the friends list is not watched at all and the empty state shows. The sign-in
    // state is watched, so signing in runs this build again.
    if (signedIn) {
        friends = ref_.watch(social::friendsProvider);
    }
    static const std::vector<social::UserProfile> none;
    const std::vector<social::UserProfile>* list = friends ? friends->value() : &none;
    // Loading and failure are tested before list->empty(), as the list pointer can be null without
    // a value. A list that still holds friends while it loads or after it failed gets its rows
    // below the spinner or the error.
    if (friends && friends->isLoading()) {
        area->addWidget(new ui::LoadingIndicator(QString(), next));
    } else if (friends && friends->hasFailed()) {
        area->addWidget(new ui::ErrorRetryView(
            texts.friendsFailure(friends->error()),
            [this] { ref_.invalidate(social::friendsProvider); }, ui::Icon::errorOutline, next));
    } else if (list->empty()) {
        area->addWidget(
            new ui::EmptyStateView(ui::Icon::people, texts.noFriendsYet(), {}, nullptr, next));
    } else {
        area->addWidget(
            new ui::SectionHeader(texts.friendsHeader(), nullptr, QMargins(20, 16, 20, 8), next));
    }
    // Rows are made as the list scrolls towards them: a thousand friends would otherwise be
    // thousands of widgets before the sheet first shows.
    friendsList_ = (friends && list && !list->empty()) ? friends : nullptr;
    friendsColumn_ = area;
    // A rebuild makes as many rows as were shown: after scrolling to 90 rows it makes 90 again, so
    // the scrolled view still has its content. The first build asks for 30. The count restarts at
    // 0 because the new area is empty.
    const int wanted = std::max(shownFriends_, kFriendsBatch);
    shownFriends_ = 0;
    appendFriendRows(wanted, next);
    if (friends_) {
        // Not deleted at once: the old area may hold the sender of this rebuild (retry).
        column_->removeWidget(friends_);
        friends_->hide();
        friends_->deleteLater();
    }
    friends_ = next;
    column_->addWidget(friends_);
    friends_->show();
    updateGeometry();  // the sheet places itself again for the new height
}

// upTo is the total wanted, not a number to add. With 30 rows shown, upTo 60 and 45 friends, it
// makes the rows at indexes 30 to 44 and leaves shownFriends_ at 45. The area must be the one
// friendsColumn_ lays out.
void NewConversationSheet::appendFriendRows(int upTo, QWidget* area) {
    if (!friendsList_ || !friendsList_->value()) {
        return;
    }
    const std::vector<social::UserProfile>& list = *friendsList_->value();
    const int end = std::min(upTo, static_cast<int>(list.size()));
    for (; shownFriends_ < end; ++shownFriends_) {
        const social::UserProfile& person = list[static_cast<size_t>(shownFriends_)];
        const QString name = person.displayName.value_or(QString());
        ResultRowParts row;
        row.key = QStringLiteral("newChat-%1").arg(person.id);
        row.avatarSeed = person.id;
        row.avatarName = name;
        row.avatar = person.avatar;
        row.onlineDot = person.online;
        row.title = name;
        if (openingUserId_ == person.id) {
            row.trailing = new RowProgress();
        }
        // A row gets its tap callback only when it is made, so runOpenChat() has to rebuild the
        // friends both after setting openingUserId_ and after clearing it.
        if (!openingUserId_) {
            // The id is copied because person refers into a list that may be replaced while the
            // row lives.
            const qint64 id = person.id;
            row.onTap = [this, id] {
                openChatWith(id);
            };
        }
        QWidget* widget = makeResultRow(std::move(row), images_, area);
        friendsColumn_->addWidget(widget);
        widget->show();
    }
}

// More rows once the view comes within a screen of the last one made.
void NewConversationSheet::growFriends() {
    if (!friendsList_ || !friendsList_->value() || !friends_ ||
        shownFriends_ >= static_cast<int>(friendsList_->value()->size())) {
        return;
    }
    const QScrollBar* bar = scroll_->verticalScrollBar();
    // The maximum is the content's height less the viewport's. With a viewport of 600 px and
    // content of 3000 px it is 2400, so rows are added from value 1200 on, when 1200 px are left
    // below the view.
    if (bar->value() + 2 * scroll_->viewport()->height() >= bar->maximum()) {
        appendFriendRows(shownFriends_ + kFriendsBatch, friends_);
    }
}

void NewConversationSheet::openChatWith(qint64 userId) {
    // Without an engine, or while another chat is opening, the call does nothing.
    if (!ref_.read(chatEngineProvider) || openingUserId_) {
        return;
    }
    tasks_.start(QStringLiteral("direct chat open"), runOpenChat(userId));
}

// A QCoro task runs at once up to its first wait, so openingUserId_ is already set when
// openChatWith() returns and a second tap is refused.
QCoro::Task<void> NewConversationSheet::runOpenChat(qint64 userId) {
    const core::TaskScope::Guard self = tasks_.guard();
    const auto engine = ref_.read(chatEngineProvider);
    // What is used after the wait is taken now.
    ui::Navigator& navigator = navigator_;
    // The failure message is shown over the window, which may itself be gone after the wait; the
    // pointer is then null.
    const QPointer<QWidget> context(window());
    const bool mongolian = core::isMongolian(ui::textsOf(this));
    openingUserId_ = userId;
    rebuildFriends();
    std::exception_ptr failure;
    qint64 roomId = 0;
    // The call and the wait are both inside the try, so a failure of either is caught. It is only
    // stored here, because the code below must first learn whether the sheet still exists.
    try {
        auto open = engine->openDirectChat(userId);
        const ChatRoom room = co_await std::move(open);
        roomId = room.id;
    } catch (...) {
        failure = std::current_exception();
    }
    // The guard is tested first: isMounted() uses the sheet's members and may be called only while
    // the sheet lives.
    if (!self || !isMounted()) {
        co_return;  // the sheet closed meanwhile: the chat is stored, nothing is shown
    }
    if (!failure) {
        closeSheet();
        // Uses the local reference taken before the wait, so nothing of the sheet is read after it
        // was closed.
        navigator.go(QStringLiteral("/home/chats/room?id=%1").arg(roomId));
        co_return;
    }
    core::logFailure(lcChats, QStringLiteral("direct chat not opened"), failure);
    // Cleared before the rebuild, so that the new rows lose the spinner and can be tapped again.
    openingUserId_.reset();
    rebuildFriends();
    const core::EnglishTexts english;
    const core::MongolianTexts mongolianTexts;
    // The cast gives both branches one base type. The texts object refers to one of the two locals
    // above, which therefore have to live as long as it does.
    const SearchTexts language(
        mongolian ? static_cast<const core::AppLocalizations&>(mongolianTexts) : english);
    // Some failures may have no text; then only the log entry above remains.
    if (const std::optional<QString> text = language.openChatFailure(failure); text && context) {
        ui::showAppSnack(context, *text, {}, {}, true);
    }
}

// A dismissed sheet is hidden at once and deleted a turn later.
bool NewConversationSheet::isMounted() const {
    // A closed sheet that is not yet deleted still passes the task guard, so visibility is what
    // tells it apart. Outside a sheet the widget's own visibility counts.
    const ui::AppSheet* sheet = sheetOf(this);
    return sheet ? sheet->isVisible() : isVisible();
}

void NewConversationSheet::closeSheet() {
    if (ui::AppSheet* sheet = sheetOf(this)) {
        sheet->closeWith(QVariant());
    }
}

// The location belongs to the tapped row's callback. It can still be read after closeSheet()
// because the sheet is deleted a turn later, not within the call.
void NewConversationSheet::closeAndGo(const QString& location) {
    ui::Navigator& navigator = navigator_;
    closeSheet();
    navigator.go(location);
}

NewConversationSheet* showNewConversationSheet(const QWidget* context,
                                               core::ServiceContainer& container,
                                               ui::Navigator& navigator) {
    // Made without a parent, so its first texts are chosen outside the window; showEvent()
    // compares the language once it is there.
    auto* sheet = new NewConversationSheet(container, navigator);
    ui::showAppSheet(context, sheet);
    return sheet;
}

ui::ObIconButton* makeNewChatButton(core::ServiceContainer& container, ui::Navigator& navigator,
                                    QWidget* parent) {
    auto* button =
        new ui::ObIconButton(ui::Icon::edit, SearchTexts(ui::textsOf(parent)).newChatTooltip(),
                             ui::ObIconButtonVariant::primarySoft, parent);
    button->setObjectName(QStringLiteral("newChat"));
    button->setBoxSize(40);
    button->setCornerRadius(12);
    button->setIconSize(20);
    // The container and the navigator are captured by reference and must outlive the button. The
    // button is also the connection's context, so the connection ends with it.
    QObject::connect(button, &QAbstractButton::clicked, button, [button, &container, &navigator] {
        showNewConversationSheet(button, container, navigator);
    });
    return button;
}

}  // namespace orbelin::chats
