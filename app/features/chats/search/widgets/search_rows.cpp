/*
 * Makes the rows that search results and the new conversation sheet share, and the list that shows
 * results in sections. makeResultRow() turns plain parts into a list row, with TwoLineCaption for
 * longer subtitles. ResultSectionsList::setSections() looks up each row by key, reuses it while it
 * looks the same, and hides or deletes those no longer listed. CoalescedBuild keeps a build from
 * running inside itself.
 */
#include "features/chats/search/widgets/search_rows.h"

#include "ui/theme/text_styles.h"
#include "ui/widgets/avatar_circle.h"
#include "ui/widgets/headers.h"
#include "ui/widgets/list_row.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/two_line_text.h"
#include "ui/widgets/ui_scope.h"

#include <QtCore/QSet>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>

#include <memory>

namespace orbelin::chats {

namespace {

constexpr double kAvatar = 43;
constexpr int kCaptionSize = 12;

// TwoLineCaption measures and paints with this one font; with two different ones its height would
// not fit the drawn text.
QFont captionFont() {
    return ui::appFont(kCaptionSize, 500);
}

}  // namespace

void CoalescedBuild::run() {
    if (running_) {
        again_ = true;
        return;
    }
    running_ = true;
    do {
        // Cleared before the build, so a request made during it is noticed. Three calls of run()
        // during one build lead to one further build, not three.
        again_ = false;
        build_();
    } while (again_);
    running_ = false;
}

RowProgress::RowProgress(QWidget* parent) : QWidget(parent) {
    setFixedSize(20, 20);
    spin_.setInterval(50);
    connect(&spin_, &QTimer::timeout, this, [this] {
        // 30 degrees every 50 ms make a full turn in 600 ms.
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void RowProgress::showEvent(QShowEvent* event) {
    // The timer runs only between show and hide, so a hidden spinner causes no repaints.
    spin_.start();
    QWidget::showEvent(event);
}

void RowProgress::hideEvent(QHideEvent* event) {
    spin_.stop();
    QWidget::hideEvent(event);
}

void RowProgress::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ui::colorsOf(this).accent, 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise, so the negative start turns
    // the arc clockwise; 270 * 16 spans three quarters of the circle. The rectangle is 1 px
    // smaller on each side because half of the 2 px pen lies outside the path.
    painter.drawArc(QRectF(rect()).adjusted(1, 1, -1, -1), -angle_ * 16, 270 * 16);
}

TwoLineCaption::TwoLineCaption(QString text, QWidget* parent)
    : QWidget(parent), text_(std::move(text)) {
    // The width hint is ignored so that a long text cannot widen its row; the height then follows
    // from the width the row gets.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text_);
}

int TwoLineCaption::advance() const {
    // A negative value means not measured yet. The text is never changed after construction, so
    // the first measurement stays valid.
    if (advance_ < 0) {
        advance_ = QFontMetrics(captionFont()).horizontalAdvance(text_);
    }
    return advance_;
}

int TwoLineCaption::heightForWidth(int width) const {
    // With a line spacing of 15 and a text 400 px wide, a width of 400 gives 15 and a width of 300
    // gives 30. Longer texts get no more than two lines.
    return QFontMetrics(captionFont()).lineSpacing() * (advance() > width ? 2 : 1);
}

QSize TwoLineCaption::sizeHint() const {
    return QSize(advance(), heightForWidth(std::max(width(), 1)));
}

QSize TwoLineCaption::minimumSizeHint() const {
    return QSize(0, QFontMetrics(captionFont()).lineSpacing());
}

void TwoLineCaption::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(captionFont());
    painter.setPen(ui::colorsOf(this).textMuted);
    ui::drawTwoLines(painter, rect(), text_, Qt::AlignLeft | Qt::AlignTop);
}

ui::ListRow* makeResultRow(ResultRowParts parts, ui::AvatarImageSource* images, QWidget* parent) {
    ui::ListRow::Parts row;
    // A given leading widget replaces the avatar, and the avatar fields are then not used.
    if (parts.leading) {
        row.leading = parts.leading;
    } else {
        auto* avatar = new ui::UserAvatar(parts.avatarSeed, parts.avatarName, kAvatar);
        avatar->setOnline(parts.onlineDot);
        avatar->setImageRef(parts.avatar, images);
        row.leading = avatar;
    }
    row.title = parts.title;
    row.titleTrailing = parts.titleTrailing;
    if (parts.subtitle) {
        if (parts.subtitleTwoLines) {
            row.subtitle = new TwoLineCaption(*parts.subtitle);
        } else {
            row.subtitle = ui::makeCaption(*parts.subtitle);
        }
    }
    row.trailing = parts.trailing;
    // A row with a two-line subtitle gets no fixed minimum, since its height depends on a width it
    // does not have yet.
    const bool fixedHeight = !parts.subtitleTwoLines;
    auto* listRow = new ui::ListRow(std::move(row), parent);
    listRow->setObjectName(parts.key);
    if (fixedHeight) {
        // A scrolling column must not squeeze a row below its avatar's height.
        listRow->setMinimumHeight(listRow->sizeHint().height());
    }
    if (parts.onTap) {
        listRow->setTappable(true);
        QObject::connect(listRow, &ui::TapArea::tapped, listRow,
                         [onTap = std::move(parts.onTap)] { onTap(); });
    }
    return listRow;
}

ResultSectionsList::ResultSectionsList(ui::AvatarImageSource* images, QWidget* parent)
    : QScrollArea(parent), images_(images), list_(new QWidget()) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column_ = new QVBoxLayout(list_);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    setWidget(list_);
    list_->setAutoFillBackground(false);  // setWidget turned it on
    viewport()->setAutoFillBackground(false);
}

void ResultSectionsList::prepare(const QString& sample) {
    QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    const auto drawIn = [&](const QFont& font) {
        painter.setFont(font);
        painter.drawText(QPointF(0, 8), sample);
    };
    for (const bool twoLines : {false, true}) {
        ResultRowParts parts;
        parts.avatarName = sample;
        parts.title = sample;
        parts.subtitle = sample;
        parts.subtitleTwoLines = twoLines;
        // The trial row is a child of the list but never enters its layout, and is deleted at the
        // end of each pass.
        const std::unique_ptr<ui::ListRow> row(makeResultRow(std::move(parts), nullptr, list_));
        row->adjustSize();
        for (const ui::TextLabel* label : row->findChildren<ui::TextLabel*>()) {
            drawIn(label->font());
        }
    }
    // The label search above misses these two fonts: TwoLineCaption paints its own text and is no
    // TextLabel, and the initials belong to the avatar.
    drawIn(captionFont());
    drawIn(ui::AvatarCircle::initialsFont(kAvatar));
    const std::unique_ptr<ui::SectionHeader> header(new ui::SectionHeader(sample));
    header->adjustSize();
    drawIn(header->titleLabel()->font());
}

// Compares only what can be seen. A kept row also keeps the callback it was made with, so a
// callback must not depend on anything that may change under the same key.
bool ResultSectionsList::sameLook(const ResultRowParts& a, const ResultRowParts& b) {
    return a.avatarSeed == b.avatarSeed && a.avatarName == b.avatarName && a.avatar == b.avatar &&
           a.onlineDot == b.onlineDot && a.title == b.title && a.subtitle == b.subtitle &&
           a.subtitleTwoLines == b.subtitleTwoLines;
}

void ResultSectionsList::setSections(std::vector<Section> sections) {
    while (QLayoutItem* item = column_->takeAt(0)) {
        delete item;  // the item only: its widget stays a child of the list
    }
    QSet<QString> shownHeaders;
    QSet<QString> shownRows;
    for (Section& section : sections) {
        // The header's text is the key, so two sections in one call need different headers or they
        // would share one widget.
        ui::SectionHeader*& header = headers_[section.header];
        if (!header) {
            header = new ui::SectionHeader(section.header, nullptr, QMargins(20, 16, 20, 8), list_);
        }
        column_->addWidget(header);
        header->show();
        shownHeaders.insert(section.header);
        for (ResultRowParts& parts : section.rows) {
            // Copied because parts is moved from below, while the key is still needed after that.
            // Keys must be unique across all sections of a call, as each stands for one widget.
            const QString key = parts.key;
            Kept& kept = rows_[key];
            if (!kept.row || !sameLook(kept.shown, parts)) {
                // For a new key the pointer is null and the delete does nothing; for a changed
                // look the old row goes first.
                delete kept.row;
                kept.shown = parts;
                // The stored copy serves comparison only; without the callback it does not hold on
                // to what that captured.
                kept.shown.onTap = nullptr;
                kept.row = makeResultRow(std::move(parts), images_, list_);
                ++made_;
            }
            column_->addWidget(kept.row);
            kept.row->show();
            shownRows.insert(key);
        }
    }
    column_->addSpacing(16);
    // Takes up the spare height, so a short list stays at the top.
    column_->addStretch(1);
    // What no section holds now waits hidden: a key taken back brings its rows back. Past a
    // few screens of them they go; nothing here is the sender of this change.
    const bool dropRows = rows_.size() > kKeptRows;
    // The limit counts shown rows too: with 100 kept and 20 of them shown, all 80 hidden ones are
    // deleted, while with 96 none are.
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (shownRows.contains(it.key())) {
            ++it;
        } else if (dropRows) {
            delete it->row;
            it = rows_.erase(it);
        } else {
            it->row->hide();
            ++it;
        }
    }
    const bool dropHeaders = headers_.size() > kKeptHeaders;
    for (auto it = headers_.begin(); it != headers_.end();) {
        if (shownHeaders.contains(it.key())) {
            ++it;
        } else if (dropHeaders) {
            delete it.value();
            it = headers_.erase(it);
        } else {
            it.value()->hide();
            ++it;
        }
    }
}

}  // namespace orbelin::chats
