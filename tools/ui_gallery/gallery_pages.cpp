/*
 * Builds the gallery's sample pages and offers them as a table of names and builder functions. A
 * builder takes the parent widget and returns a finished page, usually by asking pageShell() for
 * the frame and addColumn() for each column, then filling the columns with widgets in chosen
 * states. Texts go through tr2(), which picks the language while the page is being built. The
 * sheet page differs: it reuses the rows page and also opens a sheet on the parent.
 */
#include "gallery_pages.h"

#include "core/l10n/app_localizations.h"
#include "ui/painters/painters.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/app_input_box.h"
#include "ui/widgets/avatar_circle.h"
#include "ui/widgets/brand_mark.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/cards.h"
#include "ui/widgets/fields.h"
#include "ui/widgets/headers.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/icon_view.h"
#include "ui/widgets/list_row.h"
#include "ui/widgets/overlays.h"
#include "ui/widgets/segmented_selector.h"
#include "ui/widgets/settings_blocks.h"
#include "ui/widgets/state_views.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/text_layouts.h"
#include "ui/widgets/ui_scope.h"
#include "ui/widgets/unread_badge.h"

#include <QtGui/QPainter>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <memory>

namespace orbelin::gallery {

using namespace orbelin::ui;

// The widget is only used to find the language in force around it, so it has to sit where that can
// be looked up: the parent before the page exists, the page afterwards. Both texts are read as
// UTF-8.
QString tr2(QWidget* w, const char* en, const char* mn) {
    return core::pickText(textsOf(w), QString::fromUtf8(en), QString::fromUtf8(mn));
}

namespace {

// A page: background, a header and a column of content.
QWidget* pageShell(QWidget* parent, const QString& title, const QString& eyebrow, QLayout*& body) {
    // The header keeps its own height and the content below takes the rest. body is an output: it
    // returns the content's horizontal layout, still empty, for addColumn() to fill.
    auto* page = new QWidget(parent);
    page->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new ScreenHeader(title, eyebrow, {}, nullptr, 0, page));
    auto* content = new QWidget(page);
    column->addWidget(content, 1);
    auto* grid = new QHBoxLayout(content);
    grid->setContentsMargins(20, 8, 20, 20);
    grid->setSpacing(20);
    // Handed out as a plain QLayout, but addColumn() casts it back to QHBoxLayout, so the type
    // made here must not change alone.
    body = grid;
    return page;
}

// body must be the layout pageShell() returned, as the cast is not checked. Columns are added from
// left to right with equal stretch, so two of them share the width evenly, and each is held to the
// top of the page.
QVBoxLayout* addColumn(QLayout* body, QWidget* owner) {
    auto* holder = new QWidget(owner);
    auto* column = new QVBoxLayout(holder);
    // No margins here, because the content area already keeps 20 px at the sides and between
    // columns.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    static_cast<QHBoxLayout*>(body)->addWidget(holder, 1, Qt::AlignTop);
    return column;
}

// Shows a painter that is not a widget. The paint callable is stored by its own type and gets a
// QPainter, the box size and the colours. The colours are looked up at each paint, so a repaint
// uses those in force at that moment.
template <typename Paint>
class PainterBox final : public QWidget {
public:
    PainterBox(QSize size, Paint paint, QWidget* parent)
        : QWidget(parent), paint_(std::move(paint)) {
        // The box has no size hint of its own, so without a fixed size a layout would have nothing
        // to go by.
        setFixedSize(size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paint_(painter, QSizeF(size()), colorsOf(this));
    }

private:
    Paint paint_;
};

// Lets the compiler work out the type of a lambda, which a caller could not write out for
// PainterBox.
template <typename Paint>
QWidget* painterBox(QSize size, Paint paint, QWidget* parent) {
    return new PainterBox<Paint>(size, std::move(paint), parent);
}

QWidget* avatarsPage(QWidget* parent) {
    QLayout* body = nullptr;
    auto* page = pageShell(parent, tr2(parent, "Avatars", "Аватар"),
                           tr2(parent, "Identity", "Таних тэмдэг"), body);
    auto* left = addColumn(body, page);
    auto* row = new QHBoxLayout();
    row->setSpacing(14);
    // Names that are hard to shorten: two words, Cyrillic, lower case with a hyphen, a hyphenated
    // single name, a leading emoji, and dots without a letter. Each is drawn at three sizes, 18
    // avatars in all.
    const std::vector<std::pair<long long, const char*>> people{
        {0, "Ana Bold"},  {1, "Батбаяр Өлзий"}, {2, "jean-luc moreau"},
        {3, "Ann-Marie"}, {4, "😀 Smile"},       {5, "..."}};
    for (const auto& [seed, name] : people) {
        for (double d : {30.0, 43.0, 78.0}) {
            auto* avatar = new AvatarCircle(seed, QString::fromUtf8(name), d, page);
            // Seeds 0, 2 and 4 are online, so both states appear at every size.
            avatar->setOnline(seed % 2 == 0);
            row->addWidget(avatar, 0, Qt::AlignBottom);
        }
    }
    // The stretch at the end takes the spare width, so the avatars stay together at the left.
    row->addStretch(1);
    left->addLayout(row);
    left->addWidget(new SectionHeader(tr2(page, "Unread badges", "Уншаагүй тэмдэг"), nullptr,
                                      QMargins(0, 12, 0, 0), page));
    auto* badges = new QHBoxLayout();
    badges->setSpacing(16);
    // Covers zero, one and two digits, the step from 99 to 100, and a count in the thousands.
    for (int count : {0, 1, 7, 42, 99, 100, 2500}) {
        badges->addWidget(new UnreadBadge(count, false, page), 0, Qt::AlignVCenter);
    }
    // This holder has no layout, so its children stay where move() puts them. The 28 px icon
    // covers x 0 to 28 and y 6 to 34, and the badge at (18, 0) overlaps its upper right corner.
    // The fixed size is needed because the holder gives the row no size hint.
    auto* bell = new QWidget(page);
    bell->setFixedSize(40, 36);
    auto* bellIcon = new IconView(Icon::notifications, 28, &AppColors::textMuted, bell);
    bellIcon->move(0, 6);
    auto* onIcon = new UnreadBadge(5, true, bell);
    onIcon->move(18, 0);
    badges->addWidget(bell);
    badges->addStretch(1);
    left->addLayout(badges);
    left->addWidget(new SectionHeader(tr2(page, "Brand mark", "Брэнд тэмдэг"), nullptr,
                                      QMargins(0, 12, 0, 0), page));
    auto* brands = new QHBoxLayout();
    // Bottom alignment stands the three sizes on one line.
    for (int size : {32, 56, 96}) {
        brands->addWidget(new BrandMark(size, page), 0, Qt::AlignBottom);
    }
    brands->addStretch(1);
    left->addLayout(brands);
    left->addStretch(1);
    return page;
}

QWidget* buttonsPage(QWidget* parent) {
    QLayout* body = nullptr;
    auto* page = pageShell(parent, tr2(parent, "Buttons", "Товчлуур"),
                           tr2(parent, "Actions", "Үйлдэл"), body);
    auto* left = addColumn(body, page);
    auto* icons = new QHBoxLayout();
    icons->setSpacing(8);
    // One button per variant, each with another icon and labelled with the variant's own name.
    const std::vector<std::pair<ObIconButtonVariant, Icon>> variants{
        {ObIconButtonVariant::outlined, Icon::search},
        {ObIconButtonVariant::primarySoft, Icon::call},
        {ObIconButtonVariant::primary, Icon::add},
        {ObIconButtonVariant::quiet, Icon::moreVert}};
    for (const auto& [variant, icon] : variants) {
        icons->addWidget(new ObIconButton(icon, toString(variant), variant, page));
    }
    // The enabled primary button is in the row as well, so the two states can be compared side by
    // side.
    auto* disabled = new ObIconButton(Icon::videocam, QStringLiteral("disabled"),
                                      ObIconButtonVariant::primary, page);
    disabled->setEnabled(false);
    icons->addWidget(disabled);
    auto* big =
        new ObIconButton(Icon::edit, QStringLiteral("41"), ObIconButtonVariant::outlined, page);
    // The other buttons keep their default box; this one's label repeats the size set here, so
    // change the two together.
    big->setBoxSize(41);
    icons->addWidget(big);
    icons->addStretch(1);
    left->addLayout(icons);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    buttons->addWidget(
        new KitButton(KitButton::Kind::filled, tr2(page, "Continue", "Үргэлжлүүлэх"), page));
    buttons->addWidget(
        new KitButton(KitButton::Kind::tonal, tr2(page, "Try again", "Дахин оролдох"), page));
    buttons->addWidget(
        new KitButton(KitButton::Kind::outlined, tr2(page, "Cancel", "Болих"), page));
    buttons->addWidget(new KitButton(KitButton::Kind::text, tr2(page, "Skip", "Алгасах"), page));
    buttons->addStretch(1);
    left->addLayout(buttons);
    left->addWidget(
        new SectionHeader(tr2(page, "Painters", "Зурагч"), nullptr, QMargins(0, 12, 0, 0), page));
    auto* painters = new QHBoxLayout();
    painters->setSpacing(18);
    painters->addWidget(painterBox(
        QSize(48, 48),
        [](QPainter& p, QSizeF s, const AppColors& c) {
            ProgressArcPainter{0.65, c.accent}.paint(p, s);
        },
        page));
    painters->addWidget(painterBox(
        QSize(48, 48),
        [](QPainter& p, QSizeF s, const AppColors& c) { DashedRingPainter{c.accent}.paint(p, s); },
        page));
    // The lambda keeps a shared pointer, so the samples live as long as the box that paints them,
    // and each paint passes on the pointer instead of copying 64 values.
    auto samples = std::make_shared<std::vector<int>>();
    for (int i = 0; i < 64; ++i) {
        // A fixed pattern, so each run draws the same wave. It begins 11, 48, 85 and reaches 233
        // at i = 6; the next value, 270, wraps to 14. The remainder keeps samples within 0 to 255.
        samples->push_back((i * 37 + 11) % 256);
    }
    painters->addWidget(painterBox(
        QSize(220, 32),
        [samples](QPainter& p, QSizeF s, const AppColors& c) {
            VoiceWaveformPainter{samples, 0.4, c.accent, c.border}.paint(p, s);
        },
        page));
    painters->addWidget(painterBox(
        QSize(64, 64),
        [](QPainter& p, QSizeF s, const AppColors& c) {
            ProgressRingPainter{0.7, c.brand, c.accentSoft, c.surface}.paint(p, s);
        },
        page));
    // This painter takes no colours, so the lambda leaves that argument unnamed.
    painters->addWidget(painterBox(
        QSize(200, 80),
        [](QPainter& p, QSizeF s, const AppColors&) { BrandBandPainter{}.paint(p, s); }, page));
    painters->addStretch(1);
    left->addLayout(painters);
    left->addStretch(1);
    return page;
}

// Also the background of the sheet page, so a change here shows in both.
QWidget* rowsPage(QWidget* parent) {
    QLayout* body = nullptr;
    auto* page =
        pageShell(parent, tr2(parent, "Chats", "Чат"), tr2(parent, "Messages", "Мессеж"), body);
    auto* left = addColumn(body, page);
    // Seed, name, text, time and unread count. The rows cover an ordinary chat, a Mongolian one
    // with nothing unread, and a title too long for its line next to a three digit count.
    const std::vector<std::tuple<long long, const char*, const char*, const char*, int>> rows{
        {11, "Ana Bold", "See you at 7?", "09:05", 2},
        {12, "Батбаяр Өлзийсайхан", "Маргааш уулзъя, баярлалаа!", "03.07", 0},
        {13, "A very long group title that surely does not fit on a single line of the row",
         "Typing…", "2025.03.07", 120},
    };
    for (const auto& [seed, name, text, time, unread] : rows) {
        // The row does not exist yet when its parts are made, so they are created with the page as
        // parent and then passed in together.
        ListRow::Parts parts;
        parts.leading = new AvatarCircle(seed, QString::fromUtf8(name), 43, page);
        parts.title = QString::fromUtf8(name);
        parts.meta = QString::fromUtf8(time);
        parts.subtitle = makeCaption(QString::fromUtf8(text), page);
        parts.subtitleTrailing = new UnreadBadge(unread, false, page);
        auto* row = new ListRow(parts, page);
        row->setTappable(true);
        left->addWidget(row);
    }
    auto* cardContent = new QWidget(page);
    auto* cardColumn = new QVBoxLayout(cardContent);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    auto* cardText = new TextLabel(tr2(page, "A rounded card holds grouped content.",
                                       "Бөөрөнхий карт бүлэг агуулгыг агуулна."),
                                   appFont(13), &AppColors::text, cardContent);
    // Lets the text break into lines when the column is narrower than the sentence.
    cardText->setWrap(true);
    cardColumn->addWidget(cardText);
    left->addWidget(new RoundedCard(cardContent, QMargins(18, 16, 18, 16), 20, page));
    left->addStretch(1);
    auto* right = addColumn(body, page);
    right->addWidget(new EmptyStateView(
        Icon::inbox, tr2(page, "No chats yet", "Чат алга байна"),
        tr2(page, "Start a conversation with a friend.", "Найзтайгаа харилцаа эхлүүлээрэй."),
        new TonalButton(tr2(page, "New chat", "Шинэ чат"), page), page));
    right->addWidget(new LoadingIndicator({}, page));
    // The retry action is an empty function: the page loads nothing, so a press has nothing to
    // repeat.
    right->addWidget(new ErrorRetryView(
        tr2(page, "Couldn't load chats", "Чатуудыг ачаалж чадсангүй"), [] {}, Icon::errorOutline,
        page));
    right->addStretch(1);
    return page;
}

QWidget* settingsPage(QWidget* parent) {
    QLayout* body = nullptr;
    auto* page = pageShell(parent, tr2(parent, "Settings", "Тохиргоо"),
                           tr2(parent, "Preferences", "Сонголтууд"), body);
    auto* left = addColumn(body, page);
    // Builds one row from both languages. A null valueEn leaves the value unset and valueMn is
    // then not read, so a row with a value needs both. The page is captured as a pointer and
    // becomes the parent of each row.
    auto row = [page](Icon icon, const char* en, const char* mn, const char* valueEn,
                      const char* valueMn, QWidget* trailing, bool tappable, bool destructive) {
        SettingsRow::Parts parts;
        parts.icon = icon;
        parts.title = tr2(page, en, mn);
        if (valueEn) {
            parts.value = tr2(page, valueEn, valueMn);
        }
        parts.trailing = trailing;
        parts.tappable = tappable;
        parts.destructive = destructive;
        return new SettingsRow(parts, page);
    };
    // Rows that carry a switch are passed as not tappable, which leaves the switch as their
    // control; the rows with a value are tappable and have no trailing widget.
    left->addWidget(new SettingsGroup(
        tr2(page, "Appearance", "Харагдах байдал"),
        {row(Icon::language, "Language", "Хэл", "English", "Монгол", nullptr, true, false),
         row(Icon::darkMode, "Theme", "Загвар", "Follow the system", "Системийг дагах", nullptr,
             true, false),
         row(Icon::notifications, "Notifications", "Мэдэгдэл", nullptr, nullptr,
             new SettingsSwitch(true, page), false, false),
         row(Icon::lock, "Link previews", "Холбоосын урьдчилсан харагдац", nullptr, nullptr,
             new SettingsSwitch(false, page), false, false)},
        page));
    // Kept in a variable because it has to be disabled after it is made. It is built as tappable,
    // so it shows how such a row looks when it cannot be used.
    auto* disabledRow =
        row(Icon::devices, "Devices", "Төхөөрөмжүүд", "3", "3", nullptr, true, false);
    disabledRow->setEnabled(false);
    // This group has no title. Sign out is the one row on the page marked destructive, next to the
    // disabled row.
    left->addWidget(new SettingsGroup({},
                                      {disabledRow, row(Icon::logout, "Sign out", "Гарах", nullptr,
                                                        nullptr, nullptr, true, true)},
                                      page));
    left->addStretch(1);
    auto* right = addColumn(body, page);
    // The keys are strings here and numbers in the selector below. The last key passed, mn, is the
    // selected one and has to be among the options.
    right->addWidget(
        new SegmentedSelector(QStringLiteral("settingsLanguage"), tr2(page, "Language", "Хэл"),
                              {{QStringLiteral("system"), tr2(page, "System", "Систем")},
                               {QStringLiteral("mn"), QStringLiteral("Монгол")},
                               {QStringLiteral("en"), QStringLiteral("English")}},
                              QStringLiteral("mn"), page));
    // The labels are Mongolian in either language, so the long first one meets the 260 px limit in
    // each picture. Option 2 is selected.
    auto* narrow = new SegmentedSelector(QStringLiteral("narrowSelector"), QStringLiteral("narrow"),
                                         {{1, QStringLiteral("Системийн тохиргоог дагах")},
                                          {2, QStringLiteral("Гэрэл")},
                                          {3, QStringLiteral("Харанхуй горим")}},
                                         2, page);
    narrow->setMaximumWidth(260);
    right->addWidget(narrow);
    // The panel takes whole widgets for its actions, so the button sits in a holder that adds 14
    // px above it. The stretch keeps the button at its own width on the left.
    auto* actions = new QWidget(page);
    auto* actionsRow = new QHBoxLayout(actions);
    actionsRow->setContentsMargins(0, 14, 0, 0);
    actionsRow->addWidget(new KitButton(KitButton::Kind::outlined,
                                        tr2(page, "Link a computer", "Компьютер холбох"), actions));
    actionsRow->addStretch(1);
    right->addWidget(new InfoPanel(
        tr2(page, "Devices", "Төхөөрөмжүүд"),
        tr2(page,
            "Computers signed in with your phone appear here. End a session you do not recognise.",
            "Утсаараа нэвтэрсэн компьютерууд энд харагдана. Танихгүй сессийг дуусгаарай."),
        {actions}, page));
    // Rows from the same helper as in the groups on the left, here in a RowSection, which allows
    // the two containers to be compared.
    right->addWidget(new RowSection(
        tr2(page, "Privacy", "Нууцлал"),
        {row(Icon::person, "Blocked people", "Хориглосон хүмүүс", "2", "2", nullptr, true, false),
         row(Icon::info, "Legal", "Хууль эрх зүй", nullptr, nullptr, nullptr, true, false)},
        page));
    right->addStretch(1);
    return page;
}

QWidget* fieldsPage(QWidget* parent) {
    QLayout* body = nullptr;
    auto* page =
        pageShell(parent, tr2(parent, "Fields", "Талбар"), tr2(parent, "Input", "Оролт"), body);
    auto* left = addColumn(body, page);
    // Fields sit on cards and sheets in the app: show them on the surface colour.
    auto* form = new QWidget(page);
    auto* formColumn = new QVBoxLayout(form);
    formColumn->setContentsMargins(0, 0, 0, 0);
    formColumn->setSpacing(12);
    formColumn->addWidget(new SearchField(tr2(page, "Search chats", "Чат хайх"), nullptr, form));
    // The same field with text in it, next to the empty one above, since a placeholder only shows
    // while a field is empty.
    auto* filled = new SearchField(tr2(page, "Search people", "Хүн хайх"), nullptr, form);
    filled->editor()->setText(QStringLiteral("Bat"));
    formColumn->addWidget(filled);
    formColumn->addWidget(new PasswordField(QStringLiteral("password"), form));
    // The second password field holds sample text, so the filled state can be seen beside the
    // empty one.
    auto* shown = new PasswordField(QStringLiteral("confirmPassword"), form);
    shown->editor()->setText(QStringLiteral("hunter2"));
    formColumn->addWidget(shown);
    formColumn->addWidget(new AppInputBox(
        tr2(page, "Write a comment…", "Сэтгэгдэл бичих…"),
        new ObIconButton(Icon::add, QStringLiteral("send"), ObIconButtonVariant::primarySoft, form),
        form));
    left->addWidget(new RoundedCard(form, QMargins(16, 16, 16, 16), 20, page));
    left->addStretch(1);
    auto* right = addColumn(body, page);
    // The width limit is what the text has to fit: without it the label could take the whole
    // column and the sample would show little. The long word further down gets 220 px and has no
    // space to break at.
    auto* fit = new AutoFitText(tr2(page, "Welcome to Orbelin", "Орбелинд тавтай морилно уу"),
                                appFont(40, 800, -1.0), page);
    fit->setMaximumWidth(300);
    right->addWidget(fit);
    auto* fitLong = new AutoFitText(QStringLiteral("Supercalifragilisticexpialidocious"),
                                    appFont(40, 800), page);
    fitLong->setMaximumWidth(220);
    right->addWidget(fitLong);
    auto* bubble = new QWidget(page);
    // The order of adding matters: the widget added last is the one placed at the right, so the
    // stamp has to follow both lines.
    auto* stacked = new StackedLastRightLayout(bubble);
    auto* line1 = new TextLabel(
        tr2(page, "The layout stacks a message's lines", "Мессежийн мөрүүдийг давхарлана"),
        appFont(13), &AppColors::text, bubble);
    auto* line2 =
        new TextLabel(tr2(page, "and puts the last one at the right:", "сүүлийнхийг баруун талд:"),
                      appFont(13), &AppColors::text, bubble);
    auto* stamp =
        new TextLabel(QStringLiteral("09:05 ✓✓"), appFont(11, 600), &AppColors::textMuted, bubble);
    stacked->addWidget(line1);
    stacked->addWidget(line2);
    stacked->addWidget(stamp);
    // Left alignment keeps the card at its own width, like a bubble, where the column would
    // otherwise stretch it.
    right->addWidget(new RoundedCard(bubble, QMargins(14, 10, 14, 10), 16, page), 0, Qt::AlignLeft);
    right->addStretch(1);
    return page;
}

// The dialog card is laid out inside the page like any other widget instead of being opened over
// it, so it is part of the page itself.
QWidget* overlaysPage(QWidget* parent) {
    QLayout* body = nullptr;
    auto* page = pageShell(parent, tr2(parent, "Overlays", "Давхарга"),
                           tr2(parent, "Feedback", "Хариу"), body);
    auto* left = addColumn(body, page);
    auto* content = new QWidget(page);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    auto* title = new TextLabel(tr2(page, "Delete chat?", "Чатыг устгах уу?"),
                                appFont(18, 800, -0.3), &AppColors::text, content);
    column->addWidget(title);
    auto* text = new TextLabel(tr2(page, "The messages are removed from this computer.",
                                   "Мессежүүд энэ компьютерээс устна."),
                               appFont(14), &AppColors::textMuted, content);
    // The sentence may be wider than the card, so it has to be able to break.
    text->setWrap(true);
    column->addWidget(text);
    auto* holder = new QWidget(page);
    // Holds at least 260 px for the card, because the column gives a widget no more height than it
    // asks for.
    holder->setMinimumHeight(260);
    auto* dialog = new DialogCard(content, holder);
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addWidget(dialog);
    left->addWidget(holder);
    left->addStretch(1);
    return page;
}

// Building this page has a side effect: the sheet is opened on the parent, not on the returned
// page. Whoever shows the page has to show the parent to see both.
QWidget* sheetPage(QWidget* parent) {
    QWidget* page = rowsPage(parent);
    // Made without a parent, since showAppSheet() receives it below. Until then it is outside the
    // widget tree, which is why the texts here are looked up through parent and not through
    // content.
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 0, 20, 8);
    column->setSpacing(0);
    column->addWidget(
        new SectionHeader(tr2(parent, "Chat", "Чат"), nullptr, QMargins(4, 4, 4, 8), content));
    // Delete chat alone is marked destructive, so the sheet shows both row styles.
    const std::vector<std::tuple<Icon, const char*, const char*, bool>> actions{
        {Icon::notifications, "Mute", "Дууг хаах", false},
        {Icon::inbox, "Archive", "Архивлах", false},
        {Icon::deleteOutline, "Delete chat", "Чатыг устгах", true}};
    for (const auto& [icon, en, mn, destructive] : actions) {
        SettingsRow::Parts parts;
        parts.icon = icon;
        parts.title = tr2(parent, en, mn);
        parts.tappable = true;
        parts.destructive = destructive;
        column->addWidget(new SettingsRow(parts, content));
    }
    // Comes after the rows are added, so the sheet opens with its content complete.
    showAppSheet(parent, content);
    return page;
}

}  // namespace

// Pairs each page name with its builder without calling it, so a page costs nothing until its
// function is run with a parent. A new page needs an entry here to be listed. messageListPage is
// the one builder defined in gallery_message_list.cpp.
std::vector<Page> galleryPages() {
    return {{QStringLiteral("avatars"), avatarsPage},
            {QStringLiteral("buttons"), buttonsPage},
            {QStringLiteral("rows"), rowsPage},
            {QStringLiteral("settings"), settingsPage},
            {QStringLiteral("fields"), fieldsPage},
            {QStringLiteral("overlays"), overlaysPage},
            {QStringLiteral("sheet"), sheetPage},
            {QStringLiteral("message-list"), messageListPage}};
}

}  // namespace orbelin::gallery
