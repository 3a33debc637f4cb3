/*
 * Builds the labelled fields, the "or" divider and the message line of the auth forms.
 * LabeledField stacks a label row, the given field and an error text that starts hidden;
 * EmailField hands it a ready-made input and adds validation that shows or clears that error. The
 * owner passes new texts in through setLabel, or calls retranslate on the e-mail field, while the
 * divider reads its word at each paint. FormNotice holds one message and leaves showing or hiding
 * itself to its owner.
 */
#include "features/auth/widgets/auth_fields.h"

#include "features/auth/screens/auth_texts.h"
#include "ui/formats/email_check.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/fields.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/ui_scope.h"

#include <QtGui/QAccessible>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

namespace orbelin::auth {

LabeledField::LabeledField(const QString& fieldKey, QWidget* field, QWidget* trailing,
                           QWidget* parent)
    : QWidget(parent), field_(field) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* labelRow = new QWidget(this);
    labelRow->setMinimumHeight(32);
    auto* row = new QHBoxLayout(labelRow);
    row->setContentsMargins(0, 0, 0, 0);
    label_ = new ui::TextLabel({}, ui::appFont(13, 700), &ui::AppColors::text, labelRow);
    row->addWidget(label_, 1);
    if (trailing) {
        trailing->setParent(labelRow);
        row->addWidget(trailing, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
    column->addWidget(labelRow);
    column->addSpacing(6);
    // The field and the trailing control are usually made without a parent; from here on this
    // widget's tree owns and deletes them.
    field->setParent(this);
    column->addWidget(field);
    error_ = new ui::TextLabel({}, ui::appFont(12, 500), &ui::AppColors::danger, this);
    error_->setObjectName(fieldKey + QStringLiteral("Error"));
    error_->setWrap(true);
    error_->setContentsMargins(4, 6, 4, 0);
    error_->hide();
    column->addWidget(error_);
}

void LabeledField::setLabel(const QString& label) {
    label_->setText(label);
    field_->setAccessibleName(label);
}

// No value hides the error and clears its text, so passing the result of a successful check
// removes an earlier error. A hidden label takes no room in the layout.
void LabeledField::setError(const std::optional<QString>& error) {
    error_->setText(error.value_or(QString()));
    error_->setVisible(error.has_value());
}

std::optional<QString> LabeledField::error() const {
    // isHidden reports the label's own flag, while isVisible would also be false whenever the form
    // itself is not on screen, and a set error would then be missed.
    if (error_->isHidden()) {
        return std::nullopt;
    }
    return error_->text();
}

namespace {

ui::TextField* makeEmailInput() {
    auto* input = new ui::TextField(QStringLiteral("email"), ui::Icon::mailOutline);
    input->setLook(ui::FieldLook::outlined);
    input->setHint(QStringLiteral("name@example.com"));
    input->editor()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    return input;
}

}  // namespace

EmailField::EmailField(QWidget* parent)
    : LabeledField(QStringLiteral("email"), makeEmailInput(), nullptr, parent) {
    // The input is created in the base class's argument list, before this member can be set, so it
    // is fetched back here. The cast holds because makeEmailInput returns a ui::TextField.
    input_ = static_cast<ui::TextField*>(field());
    connect(input_, &ui::TextField::submitted, this, &EmailField::submitted);
    retranslate();
}

QLineEdit* EmailField::editor() const {
    return input_->editor();
}

void EmailField::retranslate() {
    setLabel(AuthTexts(ui::textsOf(this)).emailLabel());
}

bool EmailField::validate() {
    const auto error = ui::validateEmail(ui::textsOf(this), editor()->text());
    setError(error);
    return !error;
}

OrDivider::OrDivider(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize OrDivider::sizeHint() const {
    return QSize(200, 24);
}

void OrDivider::paintEvent(QPaintEvent*) {
    const ui::AppColors& c = ui::colorsOf(this);
    const QString text = AuthTexts(ui::textsOf(this)).orText();
    const QFont font = ui::appFont(12, 600);
    const double textWidth = QFontMetricsF(font).horizontalAdvance(text) + 24;
    // The 24 extra pixels leave 12 on each side of the word. At width 300 with a 26 px word the
    // lines run from 0 to 125 and from 175 to 300. In a widget narrower than the text the length
    // stays at 0 instead of turning negative.
    const double line = std::max(0.0, (width() - textWidth) / 2);
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double y = height() / 2.0;
    painter.setPen(QPen(c.border, 1));
    painter.drawLine(QPointF(0, y), QPointF(line, y));
    painter.drawLine(QPointF(width() - line, y), QPointF(width(), y));
    painter.setPen(c.textMuted);
    painter.setFont(font);
    painter.drawText(QRectF(line, 0, textWidth, height()), Qt::AlignCenter, text);
}

FormNotice::FormNotice(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    text_ = new ui::TextLabel({}, ui::appFont(13, 600), &ui::AppColors::danger, this);
    text_->setWrap(true);
    layout->addWidget(text_);
}

void FormNotice::setMessage(const QString& message) {
    // Forms set the message on every rebuild; without this return the same error would be
    // announced again each time.
    if (message == text_->text()) {
        return;
    }
    text_->setText(message);
    // Set before the event is sent, since a screen reader that reacts to it asks for the name.
    setAccessibleName(message);
    // A live region: screen readers hear the new message.
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

QString FormNotice::message() const {
    return text_->text();
}

}  // namespace orbelin::auth
