/*
 * Draws and lays out three one-line inputs, each a plain QLineEdit inside a widget that paints the
 * box, icon and focus state around it. The editor is frameless and transparent, so what shows
 * behind the text comes from the parent's paintEvent(). Each parent therefore filters its editor's
 * focus events to repaint itself, places the editor by hand on resize, and pushes theme colours
 * into the editor's palette while painting. SearchField can also swap its editor at run time,
 * while the other two keep the one they create.
 */
#include "ui/widgets/fields.h"

#include "ui/kit_texts.h"
#include "ui/theme/color_lerp.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/ui_scope.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>

namespace orbelin::ui {

namespace {

// The search box is drawn lower than the 48 px field, which leaves the clear button its full touch
// height.
constexpr int kBoxHeight = 43;

// The clear button: an 18 px close icon centred in a 48 × 48 touch area.
class ClearButton final : public QAbstractButton {
public:
    // TabFocus leaves out focus by click, so pressing the button does not take the keyboard focus
    // from the editor.
    explicit ClearButton(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("searchClear"));
        setFixedSize(48, 48);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Read again at each paint, so the name and tooltip follow the texts currently in scope.
        setAccessibleName(clearSearchText(textsOf(this)));
        setToolTip(accessibleName());
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setPen(colorsOf(this).textMuted);
        painter.setFont(iconFont(18));
        painter.drawText(rect(), Qt::AlignCenter, glyph(Icon::close));
    }
};

// Strips the native frame, background and macOS focus ring, since the parent field paints its own.
// The 13 px font is a default that PasswordField and TextField replace afterwards.
void styleEditor(QLineEdit* editor) {
    editor->setFrame(false);
    editor->setFont(appFont(13));
    editor->setAttribute(Qt::WA_MacShowFocusRect, false);
    editor->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
}

// The editor's text colours follow the theme.
void syncEditorPalette(QLineEdit* editor, const AppColors& c) {
    QPalette palette = editor->palette();
    palette.setColor(QPalette::Text, c.text);
    palette.setColor(QPalette::PlaceholderText, c.textMuted);
    // This runs inside paintEvent(), so the palette is written only when a colour really differs;
    // otherwise each paint would send the editor needless palette work.
    if (palette != editor->palette()) {
        editor->setPalette(palette);
    }
}

}  // namespace

void paintFieldBox(QPainter& painter, const QRectF& area, FieldLook look, bool focused,
                   const AppColors& c) {
    // Half of the 1.5 px focus pen: a stroke is centred on its path, so this inset keeps the
    // thickest outline inside the area. It stays the same unfocused, so the box does not shift
    // when focus comes.
    const QRectF box = area.adjusted(0.75, 0.75, -0.75, -0.75);
    if (look == FieldLook::filled) {
        painter.setBrush(c.surfaceAlt);
        painter.setPen(focused ? QPen(c.accent, 1.5) : Qt::NoPen);
        painter.drawRoundedRect(box, 13, 13);
        return;
    }
    painter.setBrush(c.surface);
    painter.setPen(focused ? QPen(c.accent, 1.5) : QPen(c.border, 1));
    painter.drawRoundedRect(box, 14, 14);
}

SearchField::SearchField(const QString& hint, QLineEdit* editor, QWidget* parent)
    : QWidget(parent) {
    // Paints nothing itself; it holds the box rectangle that place() sets and paintEvent() reads.
    box_ = new QWidget(this);
    box_->setObjectName(QStringLiteral("searchBox"));
    box_->setAttribute(Qt::WA_TransparentForMouseEvents);
    clear_ = new ClearButton(this);
    // clear() still raises QLineEdit::textChanged, so syncClear() has hidden the button by the
    // time the empty text is emitted.
    connect(static_cast<QAbstractButton*>(clear_), &QAbstractButton::clicked, this, [this] {
        if (editor_) {
            editor_->clear();  // textEdited is not raised by clear(): report once here
            Q_EMIT textChanged(QString());
        }
    });
    if (!editor) {
        ownEditor_ = new QLineEdit(this);
        editor = ownEditor_;
    }
    // Needs box_ and clear_ to exist already, because it raises the button and runs place(). The
    // hint comes after it, as setHint() writes to the current editor.
    setEditor(editor);
    setHint(hint);
    setMinimumHeight(48);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Takes a non-null editor and makes it a child of this field. The old editor, if still alive, is
// unhooked first so that its edits and focus changes no longer reach this field.
void SearchField::setEditor(QLineEdit* editor) {
    if (editor_) {
        disconnect(editorConnection_);
        disconnect(editConnection_);
        editor_->removeEventFilter(this);
    }
    editor_ = editor;
    editor_->setParent(this);
    styleEditor(editor_);
    editor_->installEventFilter(this);
    // Changing the parent hides a widget, so it has to be shown again.
    editor_->show();
    // The clear button follows every change; the screen hears only what the user typed.
    editorConnection_ = connect(editor_, &QLineEdit::textChanged, this, &SearchField::syncClear);
    editConnection_ = connect(editor_, &QLineEdit::textEdited, this, &SearchField::textChanged);
    // A newly parented editor lands on top of its siblings; this puts the clear button back above
    // it.
    clear_->raise();
    syncClear();
    place();
}

QWidget* SearchField::clearButton() const {
    return clear_;
}

void SearchField::setHint(const QString& hint) {
    if (editor_) {
        editor_->setPlaceholderText(hint);
    }
}

// Besides showing or hiding the button, this must redo the layout, because the editor's right
// margin depends on whether there is text.
void SearchField::syncClear() {
    clear_->setVisible(editor_ && !editor_->text().isEmpty());
    place();
    update();
}

// At 320 × 48 the box starts at y = 2 (5 / 2 in whole pixels) and the editor at y = 10 with height
// 27. The editor is 264 px wide when empty (320 - 42 - 14) and 230 px with text (320 - 42 - 48),
// which leaves the last 48 px to the clear button. The max() keeps a very narrow field from giving
// a negative width.
void SearchField::place() {
    const int top = (height() - kBoxHeight) / 2;
    box_->setGeometry(0, top, width(), kBoxHeight);
    if (!editor_) {
        return;
    }
    const bool hasText = !editor_->text().isEmpty();
    const int left = 42;
    const int right = hasText ? 48 : 14;
    editor_->setGeometry(left, top + 8, std::max(0, width() - left - right), kBoxHeight - 16);
    clear_->move(width() - 48, (height() - 48) / 2);
}

void SearchField::resizeEvent(QResizeEvent* event) {
    place();
    QWidget::resizeEvent(event);
}

bool SearchField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_ &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // Focus changes on the editor do not repaint this widget by themselves, yet the focus ring
        // is drawn here.
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void SearchField::paintEvent(QPaintEvent*) {
    const AppColors& c = colorsOf(this);
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const QRectF box = QRectF(box_->geometry());
    const bool focused = editor_ && editor_->hasFocus();
    painter.setBrush(c.surfaceAlt);
    painter.setPen(focused ? QPen(lerpColor(c.surfaceAlt, c.accent, 0.22), 2) : Qt::NoPen);
    // The 2 px ring is centred on its path, so the box shrinks by 1 px on each side to keep the
    // ring within the same bounds.
    painter.drawRoundedRect(focused ? box.adjusted(1, 1, -1, -1) : box, 13, 13);
    painter.setPen(c.textMuted);
    painter.setFont(iconFont(19));
    painter.drawText(QRectF(box.left(), box.top(), 42, box.height()), Qt::AlignCenter,
                     glyph(Icon::search));
    // The editor can be destroyed elsewhere, which turns the QPointer null; the field then paints
    // only its box and icon.
    if (editor_) {
        QPalette palette = editor_->palette();
        palette.setColor(QPalette::Text, c.text);
        palette.setColor(QPalette::PlaceholderText, c.textMuted);
        if (palette != editor_->palette()) {
            editor_->setPalette(palette);
        }
    }
}

PasswordField::PasswordField(const QString& fieldKey, QWidget* parent) : QWidget(parent) {
    editor_ = new QLineEdit(this);
    editor_->setObjectName(fieldKey);
    styleEditor(editor_);
    editor_->setFont(appFont(14));
    editor_->setEchoMode(QLineEdit::Password);
    // Eight bullets, not read out.
    editor_->setPlaceholderText(QString(8, QChar(0x2022)));
    editor_->installEventFilter(this);
    connect(editor_, &QLineEdit::returnPressed, this, &PasswordField::submitted);
    // Created without a label; syncToggle() below supplies the tooltip and accessible name. A box
    // size of 36 shrinks only the drawn box, as ObIconButton keeps a touch area of at least 48 px.
    toggle_ = new ObIconButton(Icon::visibility, QString(), ObIconButtonVariant::quiet, this);
    toggle_->setObjectName(QStringLiteral("showPassword"));
    toggle_->setBoxSize(36);
    toggle_->setIconSize(20);
    connect(toggle_, &QAbstractButton::clicked, this, &PasswordField::flip);
    syncToggle();
    setMinimumHeight(50);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QAbstractButton* PasswordField::toggle() const {
    return toggle_;
}

// Changes only how the characters are displayed; the editor's text stays as typed.
void PasswordField::flip() {
    visible_ = !visible_;
    editor_->setEchoMode(visible_ ? QLineEdit::Normal : QLineEdit::Password);
    syncToggle();
}

// Tooltip and glyph name the action a click would take, not the current state: while the password
// is shown they offer to hide it.
void PasswordField::syncToggle() {
    const auto& texts = textsOf(this);
    const QString tip = visible_ ? hidePasswordText(texts) : showPasswordText(texts);
    toggle_->setToolTip(tip);
    toggle_->setAccessibleName(tip);
    toggle_->setGlyph(visible_ ? Icon::visibilityOff : Icon::visibility);
}

void PasswordField::resizeEvent(QResizeEvent* event) {
    toggle_->move(width() - toggle_->width(), (height() - toggle_->height()) / 2);
    // Left edge 47 is the 15 px margin, the 20 px icon and a 12 px gap, matching the icon
    // rectangle in paintEvent(). At width 320 with a 48 px toggle the editor gets 225 px.
    editor_->setGeometry(15 + 20 + 12, 0, std::max(0, width() - 47 - toggle_->width()), height());
    QWidget::resizeEvent(event);
}

bool PasswordField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_ &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void PasswordField::paintEvent(QPaintEvent*) {
    const AppColors& c = colorsOf(this);
    // Picks up changed texts at paint time. setGlyph() ignores an unchanged icon, so this does not
    // make the toggle repaint endlessly.
    syncToggle();
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    paintFieldBox(painter, QRectF(rect()), look_, editor_->hasFocus(), c);
    painter.setPen(c.textMuted);
    painter.setFont(iconFont(20));
    painter.drawText(QRectF(15, 0, 20, height()), Qt::AlignCenter, glyph(Icon::lockOutline));
    syncEditorPalette(editor_, c);
}

void PasswordField::setLook(FieldLook look) {
    look_ = look;
    update();
}

TextField::TextField(const QString& fieldKey, std::optional<Icon> icon, QWidget* parent)
    : QWidget(parent), icon_(icon) {
    editor_ = new QLineEdit(this);
    editor_->setObjectName(fieldKey);
    styleEditor(editor_);
    editor_->setFont(appFont(14));
    editor_->installEventFilter(this);
    connect(editor_, &QLineEdit::returnPressed, this, &TextField::submitted);
    setMinimumHeight(50);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Focus given to the field goes on to the editor, so callers can focus the field itself.
    setFocusProxy(editor_);
}

void TextField::setLook(FieldLook look) {
    look_ = look;
    update();
}

void TextField::resizeEvent(QResizeEvent* event) {
    // Without an icon the text starts at 16 px, equal to the right margin. At width 320 the editor
    // is 257 px wide with an icon and 288 px without.
    const int left = icon_ ? 15 + 20 + 12 : 16;
    editor_->setGeometry(left, 0, std::max(0, width() - left - 16), height());
    QWidget::resizeEvent(event);
}

bool TextField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_ &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void TextField::paintEvent(QPaintEvent*) {
    const AppColors& c = colorsOf(this);
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    paintFieldBox(painter, QRectF(rect()), look_, editor_->hasFocus(), c);
    if (icon_) {
        painter.setPen(c.textMuted);
        painter.setFont(iconFont(20));
        painter.drawText(QRectF(15, 0, 20, height()), Qt::AlignCenter, glyph(*icon_));
    }
    syncEditorPalette(editor_, c);
}

}  // namespace orbelin::ui
