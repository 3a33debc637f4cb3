// The message list page: a conversation of 2,000 rows of mixed heights in the
// VirtualRowList, at its bottom, with day chips, incoming and outgoing bubbles and a tall
// media placeholder; only the rows on screen and in the margin have widgets.
#include "gallery_pages.h"

#include "core/base/clock.h"
#include "core/l10n/app_localizations.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/headers.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/ui_scope.h"
#include "ui/widgets/virtual_row_list/virtual_row_list.h"
#include "ui/widgets/virtual_row_list/virtual_row_model.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace orbelin::gallery {

using namespace orbelin::ui;

namespace {

// The row kinds the model hands to the list as plain ints. kind() names the kind of a row,
// create() builds a widget for it and bind() casts by it, so the three have to agree.
enum Kind { dayChip, incoming, outgoing, media };

constexpr int kPadX = 12;
constexpr int kPadY = 8;
// Used twice: between text and time, and as the empty strip above and below each bubble.
constexpr int kGap = 4;

// A bubble at most 78 % of the list's width, text above its time.
class DemoBubble final : public QWidget {
public:
    // mine puts the bubble on the right in the accent colour; a mediaHeight of 0 means no photo.
    explicit DemoBubble(bool mine, int mediaHeight = 0)
        : mine_(mine)
        , mediaHeight_(mediaHeight)
        , text_(new TextLabel({}, appFont(14), &AppColors::text, this))
        , time_(new TextLabel({}, appFont(11, 600), &AppColors::textMuted, this)) {
        text_->setWrap(true);
        if (mine) {
            text_->setRole(&AppColors::onAccent);
            time_->setRole(&AppColors::onAccent);
        }
    }
    void setContent(const QString& text, const QString& time) {
        text_->setText(text);
        time_->setText(time);
        // New text can change the wrapped height, so layouts have to ask for it again.
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    // Adds up the same parts that resizeEvent() and bubbleRect() lay out, so a change to one needs
    // the others changed too. With a media height of 180 the fixed parts are 180 + 4 + 16 + 8 =
    // 208, plus the text and time heights.
    int heightForWidth(int width) const override {
        const int inner = bubbleWidth(width) - 2 * kPadX;
        return mediaHeight_ + text_->heightForWidth(inner) + kGap + time_->sizeHint().height() +
               2 * kPadY + 2 * kGap;
    }
    QSize sizeHint() const override { return {320, heightForWidth(320)}; }

protected:
    // The text is placed down from the top and the time up from the bottom right corner. They stay
    // kGap apart only when the widget has the height heightForWidth() gave.
    void resizeEvent(QResizeEvent*) override {
        const QRect box = bubbleRect();
        const int inner = box.width() - 2 * kPadX;
        const int textTop = box.top() + kPadY + mediaHeight_;
        text_->setGeometry(box.left() + kPadX, textTop, inner, text_->heightForWidth(inner));
        const QSize stamp = time_->sizeHint();
        time_->setGeometry(box.right() - kPadX - stamp.width(),
                           box.bottom() - kPadY - stamp.height(), stamp.width(), stamp.height());
    }
    void paintEvent(QPaintEvent*) override {
        const AppColors& colors = colorsOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRect box = bubbleRect();
        QPainterPath path;
        path.addRoundedRect(QRectF(box), 16, 16);
        painter.fillPath(path, mine_ ? colors.accent : colors.surface);
        if (!mine_) {
            painter.setPen(QPen(colors.border, 1));
            painter.drawPath(path);
        }
        if (mediaHeight_ > 0) {
            // The photo starts 4 px inside the bubble and ends mediaHeight_ below its top. For 180
            // it spans 4 to 180, and the text begins at 188, one kPadY lower.
            const QRectF photo(box.left() + 4, box.top() + 4, box.width() - 8, mediaHeight_ - 4);
            QLinearGradient fill(photo.topLeft(), photo.bottomRight());
            fill.setColorAt(0, colors.accentSoft);
            fill.setColorAt(1, colors.brand);
            QPainterPath rounded;
            rounded.addRoundedRect(photo, 12, 12);
            painter.fillPath(rounded, fill);
        }
    }

private:
    // In a 640 px list the cap is 640 * 78 / 100 = 499, and a media bubble takes 260. std::clamp
    // needs a cap of at least 80, which means a width of 103 or more.
    int bubbleWidth(int width) const {
        const int max = width * 78 / 100;
        if (mediaHeight_ > 0) {
            return std::min(max, 260);
        }
        // The width of the text on one line, with the time's width added although the time stands
        // below. A text under the cap therefore fits without wrapping.
        const int natural = QFontMetrics(text_->font()).horizontalAdvance(text_->text()) +
                            2 * kPadX + time_->sizeHint().width() + kGap;
        return std::clamp(natural, 80, max);
    }
    // Bubbles keep 16 px from their side of the list: at 640 px an outgoing bubble 499 wide starts
    // at x = 125.
    QRect bubbleRect() const {
        const int w = bubbleWidth(width());
        const int x = mine_ ? width() - 16 - w : 16;
        return {x, kGap, w, height() - 2 * kGap};
    }

    bool mine_;
    int mediaHeight_;
    TextLabel* text_;
    TextLabel* time_;
};

// A fixed 40 px row with a 20 px pill in the middle, 10 px of room above and below; the pill is 20
// px wider than its label.
class DemoDayChip final : public QWidget {
public:
    DemoDayChip() : label_(new TextLabel({}, appFont(11, 600), &AppColors::textMuted, this)) {
        setFixedHeight(40);
        label_->setAlignment(Qt::AlignCenter);
    }
    void setLabel(const QString& text) { label_->setText(text); }

protected:
    void resizeEvent(QResizeEvent*) override { label_->setGeometry(pill()); }
    void paintEvent(QPaintEvent*) override {
        const AppColors& colors = colorsOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colors.border, 1));
        painter.setBrush(colors.surface);
        // The half pixel inset puts the 1 px outline on pixel centres, so it stays sharp and
        // inside the pill.
        painter.drawRoundedRect(QRectF(pill()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
    }

private:
    QRect pill() const {
        const int w = label_->sizeHint().width() + 20;
        return {(width() - w) / 2, 10, w, 20};
    }
    TextLabel* label_;
};

// Holds no messages: kind, text and time are worked out from the index. Binding the same row again
// gives the same content, so a widget can be bound to another row and back.
class DemoConversation final : public VirtualRowModel {
public:
    DemoConversation(QWidget* owner, int rows) : owner_(owner), rows_(rows) {}

    int count() const override { return rows_; }
    QString key(int index) const override { return QString::number(index); }
    // Row 45 meets both of the first two tests and is a day chip, because that test comes first.
    // Rows 3, 10 and 17 are media. Of the rest, indexes ending in 0, 3, 5 or 8 are outgoing, the
    // others incoming.
    int kind(int index) const override {
        if (index % 9 == 0) {
            return dayChip;
        }
        if (index % 7 == 3) {
            return media;
        }
        return (index * 7 % 5) < 2 ? outgoing : incoming;
    }
    // The widget comes back without parent or content; bind() fills it. Media bubbles are incoming
    // ones with 180 px for the photo.
    QWidget* create(int kind) override {
        if (kind == dayChip) {
            return new DemoDayChip();
        }
        return new DemoBubble(kind == outgoing, kind == media ? 180 : 0);
    }
    // The widget must have been created for the kind of this index, because the casts below are
    // not checked.
    void bind(QWidget* widget, int index) override {
        if (kind(index) == dayChip) {
            // Counts day chips back from the last one. Of 2,000 rows the last chip is row 1998:
            // (1999 / 9) - (1998 / 9) = 0, Today. Row 1989 is Yesterday and row 1980, with back 2,
            // gives 03.26. After 03.01 the dates start again at 03.28, so the day stays within 1
            // to 28.
            const int back = (rows_ - 1) / 9 - index / 9;
            static_cast<DemoDayChip*>(widget)->setLabel(
                back == 0   ? text("Today", "Өнөөдөр")
                : back == 1 ? text("Yesterday", "Өчигдөр")
                            : QStringLiteral("03.%1").arg(28 - back % 28, 2, 10, QLatin1Char('0')));
            return;
        }
        // Both tables need six entries in the same order, since one pick indexes either.
        static const char* const english[] = {
            "See you at 7?",
            "On my way 🚲",
            ("The photos from Saturday are up — the mountain ones came out really well, have a "
             "look when you get a chance."),
            "Ok",
            "Can you send the address again? I lost the message somewhere in the group.",
            "Haha 😄"};
        static const char* const mongolian[] = {
            "7 цагт уулзах уу?",
            "Замдаа явж байна 🚲",
            ("Бямба гарагийн зургууд орлоо — уулын зургууд үнэхээр сайхан гарсан, завтай үедээ "
             "хараарай."),
            "За",
            "Хаягаа дахин явуулж өгөөч? Группт мессеж алга болчихлоо.",
            "Хаха 😄"};
        const int pick = (index * 13) % 6;
        // Row 5 gives 13:35. Hours run from 08 to 19 and start over every 12 rows, so times do not
        // rise steadily down the list.
        const QString time = QStringLiteral("%1:%2")
                                 .arg(8 + index % 12, 2, 10, QLatin1Char('0'))
                                 .arg(index * 7 % 60, 2, 10, QLatin1Char('0'));
        static_cast<DemoBubble*>(widget)->setContent(text(english[pick], mongolian[pick]), time);
    }

private:
    QString text(const char* en, const char* mn) const {
        return core::pickText(textsOf(owner_), QString::fromUtf8(en), QString::fromUtf8(mn));
    }

    // Used to look up the language each time a row is bound.
    QWidget* owner_;
    int rows_;
};

class MessageListPage final : public QWidget {
public:
    explicit MessageListPage(QWidget* parent) : QWidget(parent), model_(this, 2'000) {
        setAutoFillBackground(true);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new ScreenHeader(
            core::pickText(textsOf(parent), QStringLiteral("Message list"),
                           QStringLiteral("Мессежийн жагсаалт")),
            core::pickText(textsOf(parent), QStringLiteral("2,000 rows, few widgets"),
                           QStringLiteral("2000 мөр, цөөн виджет")),
            {}, nullptr, 0, this));
        list_ = new VirtualRowList(clock_, this);
        list_->setObjectName(QStringLiteral("messages"));
        // A room pane's width, so texts wrap and bubbles keep to 78 % of it.
        list_->setFixedWidth(640);
        // Stretch 1 gives the list all the height under the header, while its fixed width stays
        // centred.
        column->addWidget(list_, 1, Qt::AlignHCenter);
        list_->setModel(&model_);
    }

private:
    core::SystemClock clock_;
    DemoConversation model_;
    VirtualRowList* list_ = nullptr;
};

}  // namespace

// Outside the unnamed namespace because galleryPages() in gallery_pages.cpp lists it.
QWidget* messageListPage(QWidget* parent) {
    return new MessageListPage(parent);
}

}  // namespace orbelin::gallery
