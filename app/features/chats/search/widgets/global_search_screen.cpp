/*
 * Shows the global search: a header, a search field and one content widget that is the prompt, a
 * spinner, a failure, an empty notice or the result list. Provider changes, room changes, a new
 * language and a new query lead to rebuild, which gathers the sources, runs the search and swaps
 * the content widget. The result list is made once and updated in place, while the other views are
 * made anew. Separately, placeFrame decides from the window's width whether the body fills the
 * page or sits in a card.
 */
#include "features/chats/search/widgets/global_search_screen.h"

#include "core/l10n/app_localizations.h"
#include "core/runtime/service_container.h"
#include "features/chats/engine/chat_engine_providers.h"
#include "features/chats/list/room_preview.h"
#include "features/chats/search/global_search.h"
#include "features/chats/search/search_texts.h"
#include "features/chats/search/widgets/search_rows.h"
#include "features/feed/feed_providers.h"
#include "features/social/social_providers.h"
#include "ui/images/avatar_images.h"
#include "ui/layout/adaptive_layout.h"
#include "ui/navigation/navigator.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/cards.h"
#include "ui/widgets/fields.h"
#include "ui/widgets/headers.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/list_row.h"
#include "ui/widgets/state_views.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/ui_scope.h"

#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace orbelin::chats {

namespace {

constexpr int kPanelWidth = 640;
constexpr int kPanelMinHeight = 320;
constexpr int kPanelMargin = 96;  // the window height the panel leaves free

// Limits a group to its cap: 20 matches with a cap of 8 give 8, and 3 give 3.
template <typename T>
size_t shownCount(const std::vector<T>& items, int cap) {
    return std::min(items.size(), static_cast<size_t>(cap));
}

}  // namespace

GlobalSearchScreen::GlobalSearchScreen(core::ServiceContainer& container, ui::Navigator& navigator,
                                       QLineEdit* editor, std::function<void()> onClose,
                                       QWidget* parent)
    : QWidget(parent)
    , ref_(container, [this] { rebuild(); })
    , navigator_(navigator)
    , onClose_(std::move(onClose))
    , build_([this] { rebuildOnce(); })
    , body_(new QWidget(this)) {
    setObjectName(QStringLiteral("globalSearch"));
    // Only the bare pointer is kept; the screen does not own the image source.
    images_ = ref_.read(ui::avatarImageSourceProvider).get();
    const SearchTexts texts(ui::textsOf(this));

    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new QWidget(body_);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(8, 8, 16, 0);
    headerRow->setSpacing(4);
    back_ = new ui::ObIconButton(ui::Icon::arrowBack, texts.closeSearch(),
                                 ui::ObIconButtonVariant::quiet, header_);
    back_->setObjectName(QStringLiteral("searchBack"));
    connect(back_, &QAbstractButton::clicked, this, [this] { onClose_(); });
    title_ =
        new ui::TextLabel(texts.searchTitle(), ui::appFont(20, 800), &ui::AppColors::text, header_);
    headerRow->addWidget(back_);
    headerRow->addWidget(title_, 1);
    column->addWidget(header_);

    auto* searchRow = new QHBoxLayout();
    searchRow->setContentsMargins(16, 12, 12, 8);
    searchRow->setSpacing(8);
    field_ = new ui::SearchField(texts.searchHint(), editor, body_);
    field_->setObjectName(QStringLiteral("globalSearchField"));
    close_ = new ui::ObIconButton(ui::Icon::close, texts.closeSearch(),
                                  ui::ObIconButtonVariant::quiet, body_);
    close_->setObjectName(QStringLiteral("searchClose"));
    connect(close_, &QAbstractButton::clicked, this, [this] { onClose_(); });
    searchRow->addWidget(field_, 1);
    searchRow->addWidget(close_);
    close_->setVisible(false);  // the panel's; the page closes from its header
    column->addLayout(searchRow);

    contentSlot_ = new QVBoxLayout();
    contentSlot_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(contentSlot_, 1);

    // Must come last: rebuildOnce writes to the buttons, title, field and content slot made above.
    rebuild();
}

// Qt drops connections only in the QObject destructor, after this class's members are gone.
// Cutting this one first keeps a language change from calling rebuild on a half-destroyed screen.
GlobalSearchScreen::~GlobalSearchScreen() {
    QObject::disconnect(textsConnection_);
}

// The page passes trimmed text, so typing a space after "ann" gives "ann" again and costs no new
// search.
void GlobalSearchScreen::setQuery(const QString& query) {
    if (query == query_) {
        return;
    }
    query_ = query;
    rebuild();
}

void GlobalSearchScreen::showEvent(QShowEvent* event) {
    // The scope is looked up on show, not in the constructor, and if none is found the next show
    // tries again. Once connected, the test keeps later shows from connecting twice.
    if (!textsConnection_) {
        if (auto* scope = ui::UiScope::of(this)) {
            textsConnection_ =
                connect(scope, &ui::UiScope::textsChanged, this, &GlobalSearchScreen::rebuild);
        }
    }
    QWidget::showEvent(event);
    // Also picks up texts that changed before the connection above existed.
    rebuild();
    if (!results_) {
        // Made while the page first shows, not on the first keystroke: the rows' fonts load
        // here, for Latin and Cyrillic names.
        results_ = new ResultSectionsList(images_, body_);
        results_->setObjectName(QStringLiteral("searchResults"));
        results_->hide();
        // Runs from the event loop, after this show event is done. With the list as context
        // object, the call is dropped if the list is destroyed first.
        QTimer::singleShot(0, results_,
                           [list = results_] { list->prepare(QStringLiteral("Aa Яя")); });
    }
}

void GlobalSearchScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeFrame();
}

// Narrow: the body fills the page under its own header. Wide: the body sits in a card
// centred over the app, without the header, closed by the search row's button. When the
// shell already shows the page in its panel, that panel is the card: a second one inside
// it would draw a frame within a frame.
void GlobalSearchScreen::placeFrame() {
    const QWidget* top = window();
    const bool wide = top && top->width() >= kWideFrom;
    const bool framed = wide && !inShellPanel();
    // The widgets are moved only when the width class or the need for a card changes; other
    // resizes just set the geometry below.
    if (wide != wide_ || framed != (card_ != nullptr)) {
        wide_ = wide;
        header_->setVisible(!wide);
        close_->setVisible(wide);
        if (framed) {
            card_ = new ui::RoundedCard(body_, QMargins(0, 0, 0, 0), 24, this);
            card_->setObjectName(QStringLiteral("searchPanel"));
            card_->show();
        } else if (card_) {
            // The body leaves the card before the card is deleted, since Qt deletes children along
            // with their parent.
            body_->setParent(this);
            card_->deleteLater();
            card_ = nullptr;
        }
        // Changing a widget's parent hides it, so it has to be shown again.
        body_->show();
    }
    if (card_) {
        // A screen of 1000 by 700 filling its window gets a card of 640 by 604 at (180, 48): 700 -
        // 96 is 604, and the rest is split evenly. In a window 400 high, 304 is raised to the
        // minimum of 320. The card is never larger than the screen itself.
        const int w = std::min(kPanelWidth, width());
        const int h = std::min(height(), std::max(top->height() - kPanelMargin, kPanelMinHeight));
        card_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
    } else {
        body_->setGeometry(rect());
    }
}

// Looks for the dialog layer mark on the ancestors, at whatever depth the shell has put this page.
bool GlobalSearchScreen::inShellPanel() const {
    for (const QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (w->property(ui::kDialogLayerProperty).toBool()) {
            return true;
        }
    }
    return false;
}

// The single way in for all triggers; rebuildOnce is run by build_ and should not be called
// directly.
void GlobalSearchScreen::rebuild() {
    build_.run();
}

// Sets the texts again each time, because a language change arrives here like any other trigger.
// The new content is built before the old is hidden, so the two can be compared.
void GlobalSearchScreen::rebuildOnce() {
    const SearchTexts texts(ui::textsOf(this));
    back_->setToolTip(texts.closeSearch());
    back_->setAccessibleName(texts.closeSearch());
    close_->setToolTip(texts.closeSearch());
    close_->setAccessibleName(texts.closeSearch());
    title_->setText(texts.searchTitle());
    field_->setHint(texts.searchHint());
    QWidget* next = buildContent();
    if (next == content_) {
        return;  // the results list, updated in place
    }
    if (content_) {
        content_->hide();
        // The results list stays for the next results, its rows with it. Other views are
        // not deleted at once: the old content may be the sender of this rebuild (retry).
        if (content_ != results_) {
            content_->deleteLater();
        }
    }
    content_ = next;
    // The result list stays in the layout while hidden, so it is added only the first time; the
    // other views are new and get added here, which also gives them their parent.
    if (contentSlot_->indexOf(content_) < 0) {
        contentSlot_->addWidget(content_);
    }
    content_->show();
    if (!wide_ && width() > 0) {
        placeFrame();
    }
}

// Keeps exactly one connection, to the engine in use. The early return prevents a second
// connection on each rebuild, and the disconnect stops a replaced engine from causing rebuilds.
// With a null engine nothing is followed.
void GlobalSearchScreen::followEngine(ChatEngine* engine) {
    if (engine == followed_) {
        return;
    }
    disconnect(roomsChanged_);
    followed_ = engine;
    if (engine) {
        roomsChanged_ = connect(engine, &ChatEngineCore::roomsChanged, this,
                                [this](const ChatChangeSet& changes) {
                                    // Changes that touch no room cannot alter the matches, so they
                                    // are ignored.
                                    if (changes.hasAnyRoom()) {
                                        rebuild();
                                    }
                                });
    }
}

// Collects the sources, searches them and returns the widget to show. Watching goes through ref_,
// whose callback is rebuild, so a list that finishes loading brings control back here.
QWidget* GlobalSearchScreen::buildContent() {
    const SearchTexts texts(ui::textsOf(this));
    const auto engine = ref_.watch(chatEngineProvider);
    followEngine(engine.get());
    GlobalSearchSources sources;
    // People and posts are searched only where their screens exist: a result must lead
    // somewhere. Their lists are then neither loaded nor waited for.
    if (navigator_.hasScreen(QStringLiteral("/home/chats/user"))) {
        const auto friends = ref_.watch(social::friendsProvider);
        sources.friends = friends->value();
        sources.friendsLoading = friends->isLoading();
        sources.friendsFailed = friends->hasFailed();
    }
    // Without an engine the room list is null, so the search skips rooms and never calls the title
    // functions below, which use the engine unchecked.
    sources.rooms = engine ? &engine->rooms() : nullptr;
    if (navigator_.hasScreen(QStringLiteral("/home/chats/post"))) {
        const auto feed = ref_.watch(feed::postListProvider(std::nullopt));
        sources.posts = feed->value() ? &feed->value()->posts : nullptr;
        sources.feedLoading = feed->isLoading();
        sources.feedFailed = feed->hasFailed();
    }
    const core::AppLocalizations& language = ui::textsOf(this);
    const ChatEngine* chats = engine.get();
    // Both functions capture `language` by reference and the engine as a bare pointer, so they are
    // fit for use only within this call. The revision passed along lets titles_ tell a changed
    // room from one it has already seen.
    sources.roomTitle = [this, chats, &language](const ChatRoom& room) {
        return titles_.titlesFor(room, chats->revisionOf(room.id), language).title;
    };
    sources.foldedRoomTitle = [this, chats, &language](const ChatRoom& room) {
        return titles_.titlesFor(room, chats->revisionOf(room.id), language).lowerTitle;
    };
    sources.folds = &folds_;
    if (query_.isEmpty()) {
        prepareGlobalSearch(sources);  // the lists came or changed: the next keystroke compares
    }

    // The results point into the source lists, so they are turned into rows within this call and
    // not stored.
    const GlobalSearchResults results = globalSearch(query_, sources);
    switch (globalSearchView(query_, sources, results)) {
        case GlobalSearchView::prompt: {
            auto* view = new ui::EmptyStateView(ui::Icon::search, texts.searchPrompt());
            view->setObjectName(QStringLiteral("searchPrompt"));
            return view;
        }
        case GlobalSearchView::loading:
            return new ui::LoadingIndicator();
        case GlobalSearchView::failed:
            return new ui::ErrorRetryView(
                texts.somethingWentWrong(), [this] { retry(); }, ui::Icon::errorOutline, this);
        case GlobalSearchView::empty: {
            auto* view = new ui::EmptyStateView(ui::Icon::searchOff, texts.nothingMatched());
            view->setObjectName(QStringLiteral("searchEmpty"));
            return view;
        }
        case GlobalSearchView::results:
            break;
    }
    return showResults(results, engine.get());
}

// Turns the matches into sections of rows, in the order people, conversations, posts. Each group
// is cut to its cap, and a group without matches gets no section, hence no header.
QWidget* GlobalSearchScreen::showResults(const GlobalSearchResults& results,
                                         const ChatEngine* engine) {
    const SearchTexts texts(ui::textsOf(this));
    const core::AppLocalizations& language = ui::textsOf(this);
    const qint64 myUserId = engine ? engine->userId() : 0;
    // The returned closure owns its location, because a row is tapped long after this method has
    // returned.
    auto go = [this](QString location) {
        return [this, location = std::move(location)] {
            navigator_.go(location);
        };
    };
    std::vector<ResultSectionsList::Section> sections;
    if (!results.people.empty()) {
        // This reference is good only until the next emplace_back on `sections`, so each group
        // keeps its own within its block.
        ResultSectionsList::Section& people = sections.emplace_back();
        people.header = texts.peopleHeader();
        for (size_t i = 0; i < shownCount(results.people, GlobalSearchResults::kPeopleShown); ++i) {
            const social::UserProfile& person = *results.people[i];
            const QString name = person.displayName.value_or(QString());
            ResultRowParts& row = people.rows.emplace_back();
            // The prefix keeps keys apart across groups: person 7 and room 7 become
            // "searchPerson-7" and "searchChat-7".
            row.key = QStringLiteral("searchPerson-%1").arg(person.id);
            row.avatarSeed = person.id;
            row.avatarName = name;
            row.avatar = person.avatar;
            row.title = name;
            // A bio that is set wins even if it is empty; the e-mail steps in only when there is
            // none.
            row.subtitle = person.bio ? *person.bio : person.email.value_or(QString());
            row.onTap = go(QStringLiteral("/home/chats/user?id=%1").arg(person.id));
        }
    }
    if (!results.rooms.empty()) {
        ResultSectionsList::Section& chats = sections.emplace_back();
        chats.header = texts.conversationsHeader();
        for (size_t i = 0; i < shownCount(results.rooms, GlobalSearchResults::kChatsShown); ++i) {
            const ChatRoom& room = *results.rooms[i];
            // The engine is not null here, since room matches can only come from its list. The
            // title comes from the same cache the search used, so the row shows the title that was
            // matched.
            const QString title =
                titles_.titlesFor(room, engine->revisionOf(room.id), language).title;
            ResultRowParts& row = chats.rows.emplace_back();
            row.key = QStringLiteral("searchChat-%1").arg(room.id);
            row.avatarSeed = room.id;
            row.avatarName = title;
            row.avatar = room.avatar;
            row.title = title;
            row.subtitle = roomPreviewText(language, room, myUserId);
            row.onTap = go(QStringLiteral("/home/chats/room?id=%1").arg(room.id));
        }
    }
    if (!results.posts.empty()) {
        ResultSectionsList::Section& posts = sections.emplace_back();
        posts.header = texts.postsHeader();
        for (size_t i = 0; i < shownCount(results.posts, GlobalSearchResults::kPostsShown); ++i) {
            const feed::Post& post = *results.posts[i];
            const QString author = feed::postAuthorName(post.author);
            ResultRowParts& row = posts.rows.emplace_back();
            row.key = QStringLiteral("searchPost-%1").arg(post.id);
            // The avatar follows the author while the key follows the post, so several posts by
            // one author share a seed but remain distinct rows.
            row.avatarSeed = post.author.id;
            row.avatarName = author;
            row.avatar = post.author.avatar;
            row.title = author;
            row.subtitle = post.text.value_or(QString());
            row.subtitleTwoLines = true;
            row.onTap = go(QStringLiteral("/home/chats/post?id=%1").arg(post.id));
        }
    }
    // Usually showEvent has made the list already; this covers results that are needed before the
    // first show.
    if (!results_) {
        results_ = new ResultSectionsList(images_);
        results_->setObjectName(QStringLiteral("searchResults"));
    }
    results_->setSections(std::move(sections));
    // Returning the same pointer as last time tells rebuildOnce that there is nothing to swap.
    return results_;
}

// Nothing is redrawn directly: the providers are watched in buildContent, so their new state
// triggers the rebuild.
void GlobalSearchScreen::retry() {
    ref_.invalidate(social::friendsProvider);
    ref_.invalidate(feed::postListProvider(std::nullopt));
}

}  // namespace orbelin::chats
