/*
 * Builds page and section headings as layouts of text labels plus widgets supplied by the caller.
 * All the work happens in the constructors, and the layouts then handle resizing. Adding a
 * supplied widget to a layout makes it a child of the header, which from then on owns it.
 */
#include "ui/widgets/headers.h"

#include "ui/theme/text_styles.h"
#include "ui/widgets/text_label.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

namespace orbelin::ui {

SectionHeader::SectionHeader(const QString& title, QWidget* trailing, QMargins padding,
                             QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding);
    row->setSpacing(10);
    title_ = new TextLabel(title, appFont(11, 700, 1.0), &AppColors::textMuted, this);
    title_->setUpperCase(true);
    title_->setAccessibleDescription(QStringLiteral("heading"));
    // Ignored drops the text's width hint, so a long title cannot force the row wider; the stretch
    // of 1 gives it the space the trailing widget leaves.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    row->addWidget(title_, 1);
    if (trailing) {
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
}

ScreenHeader::ScreenHeader(const QString& title, const QString& eyebrow,
                           std::vector<QWidget*> actions, QWidget* leading, int topInset,
                           QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    // Side margins narrow when a button sits at that edge. A bare title gets 20, 23, 20, 13 (left,
    // top, right, bottom); with a leading widget, actions and a top inset of 24 it is 8, 47, 16,
    // 13.
    row->setContentsMargins(leading ? 8 : 20, topInset + 23, actions.empty() ? 20 : 16, 13);
    row->setSpacing(0);
    if (leading) {
        row->addWidget(leading, 0, Qt::AlignVCenter);
        row->addSpacing(4);
    }
    auto* column = new QVBoxLayout();
    column->setSpacing(2);
    column->setContentsMargins(0, 0, 0, 0);
    eyebrow_ = new TextLabel(eyebrow, appFont(11, 800, 1.7), &AppColors::accent, this);
    eyebrow_->setUpperCase(true);
    eyebrow_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    title_ = new TextLabel(title, appFont(26, 800, -1.1), &AppColors::text, this);
    title_->setLineHeight(1.1);
    title_->setAccessibleDescription(QStringLiteral("heading"));
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    column->addWidget(eyebrow_);
    column->addWidget(title_);
    // The title column takes the spare width, which pushes the actions to the right edge in the
    // order given.
    row->addLayout(column, 1);
    for (QWidget* action : actions) {
        row->addWidget(action, 0, Qt::AlignVCenter);
    }
    setMinimumHeight(60);
}

TopInsetBox::TopInsetBox(QWidget* child, int topInset, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, topInset, 0, 0);
    column->addWidget(child);
}

}  // namespace orbelin::ui
