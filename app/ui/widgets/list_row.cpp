/*
 * Builds a tappable row out of widgets the caller has already made, leaving out the slots that are
 * null or empty. The constructor nests the layouts: an outer row holds the leading widget, a box
 * of text lines and the trailing widget, and the box stacks the title line over the subtitle line.
 * Size policies decide who gives way when the row is narrow. Painting adds just the ink from the
 * tap area, as the child widgets draw themselves.
 */
#include "ui/widgets/list_row.h"

#include "ui/theme/text_styles.h"
#include "ui/widgets/text_label.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

namespace orbelin::ui {

TextLabel* makeCaption(const QString& text, QWidget* parent) {
    auto* label = new TextLabel(text, appFont(12, 500), &AppColors::textMuted, parent);
    // Ignored drops the text's width from the layout's sums, so a long caption cannot widen its
    // row.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return label;
}

ListRow::ListRow(Parts parts, QWidget* parent) : TapArea(parent) {
    setInkRadius(16);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(parts.padding);
    row->setSpacing(12);
    if (parts.leading) {
        row->addWidget(parts.leading, 0, Qt::AlignVCenter);
    }
    auto* lines = new QVBoxLayout();
    lines->setSpacing(5);
    lines->setContentsMargins(0, 0, 0, 0);
    auto* titleLine = new QHBoxLayout();
    titleLine->setSpacing(0);
    title_ = new TextLabel(parts.title, appFont(parts.titleSize, 700), &AppColors::text, this);
    // The title gives way first: it shrinks (cut with an ellipsis), the meta stays whole.
    title_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    titleLine->addWidget(title_, 0);
    if (parts.titleTrailing) {
        titleLine->addSpacing(4);
        titleLine->addWidget(parts.titleTrailing, 0, Qt::AlignVCenter);
    }
    // Takes up the spare width, so the trailing widget stays right behind the title and the meta
    // goes to the far end.
    titleLine->addStretch(1);
    if (!parts.meta.isEmpty()) {
        // Made only for a non-empty meta; otherwise metaLabel() returns null.
        meta_ = new TextLabel(parts.meta, appFont(11, 600), &AppColors::textMuted, this);
        meta_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        titleLine->addSpacing(10);
        titleLine->addWidget(meta_, 0, Qt::AlignVCenter);
    }
    lines->addLayout(titleLine);
    if (parts.subtitle || parts.subtitleTrailing) {
        auto* subtitleLine = new QHBoxLayout();
        subtitleLine->setSpacing(10);
        if (parts.subtitle) {
            parts.subtitle->setSizePolicy(QSizePolicy::Ignored,
                                          parts.subtitle->sizePolicy().verticalPolicy());
            subtitleLine->addWidget(parts.subtitle, 1);
        } else {
            // Without a subtitle, a stretch still holds the trailing widget at the end.
            subtitleLine->addStretch(1);
        }
        if (parts.subtitleTrailing) {
            subtitleLine->addWidget(parts.subtitleTrailing, 0, Qt::AlignVCenter);
        }
        lines->addLayout(subtitleLine);
    }
    auto* linesBox = new QWidget(this);
    linesBox->setLayout(lines);
    // The box takes the width left by its neighbours and can shrink below its labels' hints.
    linesBox->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(linesBox, 1, Qt::AlignVCenter);
    if (parts.trailing) {
        row->addSpacing(-2);  // a 10 px gap: the layout's 12 less 2
        row->addWidget(parts.trailing, 0, Qt::AlignVCenter);
    }
    setMinimumHeight(48);
    setAccessibleName(parts.title);
}

void ListRow::setTitle(const QString& title) {
    title_->setText(title);
    // The accessible name is a separate copy of the title, so both must change together.
    setAccessibleName(title);
}

void ListRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintInk(painter, QRectF(rect()));
}

}  // namespace orbelin::ui
