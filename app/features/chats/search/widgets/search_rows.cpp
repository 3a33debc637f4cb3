#include "features/chats/search/widgets/search_rows.h"

#include "core/shell/widgets/two_line_text.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/avatar_circle.h"
#include "ui/widgets/list_row.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/ui_scope.h"

#include <QtGui/QPainter>

namespace orbelin::chats {

namespace {

constexpr double kAvatar = 43;
constexpr int kCaptionSize = 12;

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
        again_ = false;
        build_();
    } while (again_);
    running_ = false;
}

RowProgress::RowProgress(QWidget* parent) : QWidget(parent) {
    setFixedSize(20, 20);
    spin_.setInterval(50);
    connect(&spin_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void RowProgress::showEvent(QShowEvent* event) {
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
    painter.drawArc(QRectF(rect()).adjusted(1, 1, -1, -1), -angle_ * 16, 270 * 16);
}

TwoLineCaption::TwoLineCaption(QString text, QWidget* parent)
    : QWidget(parent), text_(std::move(text)) {
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text_);
}

int TwoLineCaption::heightForWidth(int width) const {
    const QFontMetrics metrics(captionFont());
    return metrics.lineSpacing() * (metrics.horizontalAdvance(text_) > width ? 2 : 1);
}

QSize TwoLineCaption::sizeHint() const {
    const QFontMetrics metrics(captionFont());
    return QSize(metrics.horizontalAdvance(text_), heightForWidth(std::max(width(), 1)));
}

QSize TwoLineCaption::minimumSizeHint() const {
    return QSize(0, QFontMetrics(captionFont()).lineSpacing());
}

void TwoLineCaption::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(captionFont());
    painter.setPen(ui::colorsOf(this).textMuted);
    core::drawTwoLines(painter, rect(), text_, Qt::AlignLeft | Qt::AlignTop);
}

ui::ListRow* makeResultRow(ResultRowParts parts, ui::AvatarImageSource* images, QWidget* parent) {
    ui::ListRow::Parts row;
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

}  // namespace orbelin::chats
