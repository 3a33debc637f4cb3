/*
 * Draws the shared media section and rebuilds it whenever the section's state or the language
 * changes. ProfileMediaGrid owns a SharedMediaSection, fills in the callbacks its creator left
 * out, and makes the header, tabs and content anew in rebuild(). Clicks go the other way: the
 * widgets call the section, the section emits changed(), and that signal brings the next rebuild.
 * The photos and videos come ready made in inputs_, while the files are read from the section.
 * SharedMediaTiles places its tiles by hand, so its height and its placement must use the same
 * sums.
 */
#include "features/chats/shared_media/widgets/profile_media_grid.h"

#include "core/l10n/app_localizations.h"
#include "features/chats/bubble/bubble_images.h"
#include "features/chats/bubble/widgets/media_views.h"
#include "features/chats/engine/chat_engine.h"
#include "media/media_formats.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/headers.h"
#include "ui/widgets/icon_view.h"
#include "ui/widgets/list_row.h"
#include "ui/widgets/overlays.h"
#include "ui/widgets/segmented_selector.h"
#include "ui/widgets/state_views.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/ui_scope.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

namespace orbelin::chats {

namespace {

ui::TextLabel* mutedCentred(const QString& text, QWidget* parent) {
    auto* label = new ui::TextLabel(text, ui::appFont(13, 500), &ui::AppColors::textMuted, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWrap(true);
    return label;
}

// The child is moved into a new box, whatever parent it was made with, and the box is what the
// caller must add to its layout. The equal stretches on both sides keep the child at its own width
// in the middle.
QWidget* centred(QWidget* child, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 12, 0, 12);
    row->addStretch();
    child->setParent(box);
    row->addWidget(child);
    row->addStretch();
    return box;
}

}  // namespace

SharedMediaTiles::SharedMediaTiles(BubbleImages* images, std::vector<SharedMediaPair> items,
                                   std::function<void(const ChatMessage&, const MediaItem&)> onOpen,
                                   std::function<void(const ChatMessage&)> onLinkFailed,
                                   QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("sharedTiles"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The tiles keep the order of the items, which tile() and relayout() count on. The callbacks
    // capture the message and the item by value, because the references point into a vector that
    // ends with this constructor.
    for (const SharedMediaPair& pair : items) {
        const ChatMessage& message = pair.first;
        const MediaItem& item = pair.second;
        auto* tile = new MediaTile(images, this);
        std::function<void()> tap;
        if (onOpen) {
            tap = [onOpen, message, item] {
                onOpen(message, item);
            };
        }
        // Without a callback the function stays empty and is passed on that way, so the tile can
        // tell that there is nothing to call.
        std::function<void()> failed;
        if (onLinkFailed) {
            failed = [onLinkFailed, message] {
                onLinkFailed(message);
            };
        }
        tile->setMedia(item, std::move(tap), std::move(failed));
        tiles_.push_back(tile);
    }
}

// Seven tiles at width 360 give (7 + 2) / 3 = 3 rows and a side of (360 - 8) / 3 = 117, so the
// height is 3 * 117 + 2 * 4 = 359. No tiles give 0 rows and height 0. The side is held at 1 or
// more for very narrow widths.
int SharedMediaTiles::heightForWidth(int width) const {
    const int rows = (static_cast<int>(tiles_.size()) + kColumns - 1) / kColumns;
    const int side = std::max(1, (width - kGap * (kColumns - 1)) / kColumns);
    return rows == 0 ? 0 : rows * side + (rows - 1) * kGap;
}

QSize SharedMediaTiles::sizeHint() const {
    return {360, heightForWidth(360)};
}

// An index outside the list gives null, so a caller must check before using the tile.
MediaTile* SharedMediaTiles::tile(int index) const {
    return index >= 0 && index < static_cast<int>(tiles_.size())
               ? tiles_[static_cast<std::size_t>(index)]
               : nullptr;
}

void SharedMediaTiles::resizeEvent(QResizeEvent*) {
    relayout();
}

void SharedMediaTiles::relayout() {
    // This must stay the same sum as in heightForWidth(), or the last row would be cut off or
    // leave a gap. At width 360 the side is 117, so tile 4 is in row 1, column 1, at (121, 121).
    // The pixel lost in the division stays free at the right edge.
    const int side = std::max(1, (width() - kGap * (kColumns - 1)) / kColumns);
    for (int i = 0; i < static_cast<int>(tiles_.size()); ++i) {
        const int row = i / kColumns;
        const int column = i % kColumns;
        tiles_[static_cast<std::size_t>(i)]->setGeometry(column * (side + kGap),
                                                         row * (side + kGap), side, side);
    }
}

ProfileMediaGrid::ProfileMediaGrid(ProfileMediaGridInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("profileMediaGrid"));
    // Without a loader images_ stays null, and the tiles are then given a null pointer.
    if (inputs_.imageLoader) {
        images_ = std::make_unique<BubbleImages>(*inputs_.imageLoader);
    }
    // The defaults go into a copy, so inputs_.section keeps what the creator passed.
    SharedMediaSectionDeps deps = inputs_.section;
    const QPointer<ProfileMediaGrid> self(this);
    if (!deps.texts) {
        deps.texts = [this]() -> const core::AppLocalizations& {
            return ui::textsOf(this);
        };
    }
    if (!deps.showSnack) {
        // The QPointer makes a late call do nothing once this widget has been destroyed.
        deps.showSnack = [self](const QString& text) {
            if (self) {
                ui::showAppSnack(self, text);
            }
        };
    }
    if (!deps.showSnackAction) {
        deps.showSnackAction = [self](const QString& text, const QString& label,
                                      std::function<void()> action) {
            if (self) {
                ui::showAppSnack(self, text, label, std::move(action));
            }
        };
    }
    // The section and the column layout must both exist before the first rebuild(), which uses
    // them without a check. As a child of this widget, the section is deleted with it.
    section_ = new SharedMediaSection(std::move(deps), this);
    connect(section_, &SharedMediaSection::changed, this, &ProfileMediaGrid::rebuild);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The texts are fixed when the widgets are made, so a change of language needs a full rebuild.
    if (ui::UiScope* scope = ui::UiScope::of(this)) {
        connect(scope, &ui::UiScope::textsChanged, this, &ProfileMediaGrid::rebuild);
    }
    rebuild();
}

ProfileMediaGrid::~ProfileMediaGrid() {
    // The tiles use the decoded pictures: they go first.
    delete content_;
    content_ = nullptr;
}

void ProfileMediaGrid::rebuild() {
    auto* column = static_cast<QVBoxLayout*>(layout());
    const core::AppLocalizations& texts = ui::textsOf(this);
    const SharedMediaSection& s = *section_;
    // The pointers are null on the first call and are skipped. Later the old widgets are deleted
    // through the event loop, since the click that led here may have come from one of them. Until
    // then they would still be painted over the new ones, so they are hidden at once.
    for (QWidget* old : {header_, tabs_, content_}) {
        if (old) {
            column->removeWidget(old);
            old->hide();
            old->deleteLater();
        }
    }
    const int pad = inputs_.padding;

    QWidget* count = nullptr;
    // The number belongs to the photos and videos, so it is left out on the files tab and also
    // when it would be zero.
    if (s.tab() == SharedMediaKind::media && !inputs_.items.empty()) {
        count = ui::makeCaption(QString::number(inputs_.items.size()));
        count->setObjectName(QStringLiteral("sharedCount"));
    }
    header_ = new ui::SectionHeader(SharedMediaTexts::title(texts), count,
                                    QMargins(pad, 16, pad, 8), this);
    column->addWidget(header_);

    tabs_ = new QWidget(this);
    auto* tabsRow = new QHBoxLayout(tabs_);
    tabsRow->setContentsMargins(pad, 0, pad, 10);
    auto* selector = new ui::SegmentedSelector(
        QStringLiteral("sharedTabs"), SharedMediaTexts::title(texts),
        {{static_cast<int>(SharedMediaKind::media), SharedMediaTexts::mediaTab(texts)},
         {static_cast<int>(SharedMediaKind::file), SharedMediaTexts::filesTab(texts)}},
        static_cast<int>(s.tab()), tabs_);
    // The enum values travel through the selector as integers and are cast back here, so both
    // options must use the values of SharedMediaKind. The tab is not switched here directly: the
    // section records it, and its signal rebuilds the view.
    connect(selector, &ui::SegmentedSelector::changed, this, [this](const QVariant& value) {
        section_->selectTab(static_cast<SharedMediaKind>(value.toInt()));
    });
    tabsRow->addWidget(selector);
    column->addWidget(tabs_);

    // content_ has to be set before the build methods run, because they use it as the parent of
    // what they make.
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("sharedContent"));
    auto* content = new QVBoxLayout(content_);
    content->setContentsMargins(pad, 0, pad, 0);
    content->setSpacing(0);
    if (s.tab() == SharedMediaKind::media) {
        buildMediaTab(content);
    } else {
        buildFilesTab(content);
    }
    column->addWidget(content_);
}

void ProfileMediaGrid::buildMediaTab(QVBoxLayout* content) {
    const core::AppLocalizations& texts = ui::textsOf(this);
    if (inputs_.items.empty()) {
        auto* empty = mutedCentred(SharedMediaTexts::noMedia(texts), content_);
        empty->setObjectName(QStringLiteral("sharedMediaEmpty"));
        content->addWidget(centred(empty, content_));
        return;
    }
    // The tiles hold a bare pointer to the pictures owned by images_. A tile whose picture fails
    // sends its message to the section, which asks the engine for fresh links.
    auto* tiles = new SharedMediaTiles(
        images_.get(), inputs_.items, inputs_.onOpenMedia,
        [this](const ChatMessage& message) { section_->refreshLinksIfStale(message); }, content_);
    content->addWidget(tiles);
}

void ProfileMediaGrid::buildFilesTab(QVBoxLayout* content) {
    const core::AppLocalizations& texts = ui::textsOf(this);
    const SharedMediaSection& s = *section_;
    const auto progress = [this, content] {
        auto* spinner = new ui::LoadingIndicator(QString(), content_);
        spinner->setObjectName(QStringLiteral("sharedFilesLoading"));
        content->addWidget(centred(spinner, content_));
    };
    // With no rows to show, a failure comes first, then the spinner, and the empty text only after
    // a load has brought an empty list. An empty list that is being loaded again shows the
    // spinner, so the tab does not claim there is nothing before the answer is in.
    if (!s.files() || s.files()->empty()) {
        if (s.failed()) {
            content->addWidget(errorView());
        } else if (!s.files() || s.loading()) {
            progress();
        } else {
            auto* empty = mutedCentred(SharedMediaTexts::noFiles(texts), content_);
            empty->setObjectName(QStringLiteral("sharedFilesEmpty"));
            content->addWidget(centred(empty, content_));
        }
        return;
    }
    // Rows already held stay in view during a load, without a spinner. Below them comes either the
    // error or the button for more, and neither when the last page has been reached.
    for (const SharedFile& file : *s.files()) {
        content->addWidget(fileRow(file));
    }
    if (s.failed()) {
        content->addWidget(errorView());
    } else if (s.nextBefore()) {
        auto* more = new ui::KitButton(ui::KitButton::Kind::text, SharedMediaTexts::showMore(texts),
                                       content_);
        more->setObjectName(QStringLiteral("sharedFilesMore"));
        // The section would ignore a click during a load anyway; the disabled button makes that
        // visible.
        more->setEnabled(!s.loading());
        connect(more, &QPushButton::clicked, this, [this] { section_->loadFiles(true); });
        content->addWidget(centred(more, content_));
    }
}

QWidget* ProfileMediaGrid::errorView() {
    const core::AppLocalizations& texts = ui::textsOf(this);
    auto* box = new QWidget(content_);
    box->setObjectName(QStringLiteral("sharedFilesError"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 12, 0, 12);
    column->addWidget(mutedCentred(SharedMediaTexts::loadFailed(texts), box));
    auto* retry = new ui::KitButton(ui::KitButton::Kind::text, SharedMediaTexts::retry(texts), box);
    retry->setObjectName(QStringLiteral("sharedFilesRetry"));
    retry->setEnabled(!section_->loading());
    connect(retry, &QPushButton::clicked, this, [this] {
        const bool more = section_->files() && !section_->files()->empty();
        section_->loadFiles(more);
    });
    column->addWidget(retry, 0, Qt::AlignHCenter);
    return box;
}

QWidget* ProfileMediaGrid::fileRow(const SharedFile& file) {
    const core::AppLocalizations& texts = ui::textsOf(this);
    auto* leading = new QWidget;
    // The spinner and the icon share one fixed square, so the title does not move when a download
    // starts or ends.
    leading->setFixedSize(43, 43);
    auto* box = new QHBoxLayout(leading);
    box->setContentsMargins(0, 0, 0, 0);
    if (section_->isDownloading(file.media.id)) {
        auto* spinner = new ui::LoadingIndicator(QStringLiteral(" "), leading);
        spinner->setObjectName(QStringLiteral("sharedFileProgress"));
        box->addWidget(spinner, 0, Qt::AlignCenter);
    } else {
        // A file without a name is looked up with an empty one, and its title is left empty too.
        const auto glyph = static_cast<ui::Icon>(
            media::fileTypeGlyph(media::fileTypeIcon(file.media.name.value_or(QString()))));
        auto* icon = new ui::IconView(glyph, 30, &ui::AppColors::accent, leading);
        icon->setObjectName(QStringLiteral("sharedFileIcon"));
        box->addWidget(icon, 0, Qt::AlignCenter);
    }
    ui::ListRow::Parts parts;
    parts.leading = leading;
    parts.title = file.media.name.value_or(QString());
    parts.subtitle = ui::makeCaption(section_->subtitleOf(texts, file));
    parts.subtitle->setObjectName(QStringLiteral("sharedFileSubtitle"));
    parts.padding = QMargins(0, 8, 0, 8);
    auto* row = new ui::ListRow(parts, content_);
    row->setObjectName(QStringLiteral("sharedFile-") + file.media.id);
    row->setTappable(true);
    // The file is captured by value, since a new page can replace or move the section's list while
    // this row still stands.
    connect(row, &ui::TapArea::tapped, this, [this, file] { section_->openFile(file); });
    return row;
}

}  // namespace orbelin::chats
