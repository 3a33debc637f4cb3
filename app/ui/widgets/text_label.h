#pragma once

#include "ui/theme/app_colors.h"

#include <QtGui/QFont>
#include <QtWidgets/QWidget>

namespace orbelin::ui {

// The colour of a text as a role of AppColors, read at paint time so theme steps show.
using ColorRole = QColor AppColors::*;

// A painted text in one kit style: one line with an ellipsis, or wrapped; colour by role.
class TextLabel : public QWidget {
    Q_OBJECT
public:
    TextLabel(QString text, QFont font, ColorRole role, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    void setFont(const QFont& font);
    void setRole(ColorRole role);
    void setWrap(bool wrap);
    void setUpperCase(bool upper);
    void setAlignment(Qt::Alignment alignment);
    void setLineHeight(double factor);
    // Shown text: upper-cased when asked; the accessible name keeps the text as written.
    QString shownText() const;
    // True when the one-line text does not fit and is cut with an ellipsis.
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return wrap_; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void claimWrappedHeight();
    // Drops the measures below: the text, its font or its case changed.
    void forgetMeasures();

    QString text_;
    ColorRole role_;
    bool wrap_ = false;
    bool upper_ = false;
    double lineHeight_ = 0;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    // Measured once: layouts ask for the size many times, and each measure shapes the text.
    mutable QSize hint_;
    mutable int wrapWidth_ = -1;
    mutable int wrapHeight_ = 0;
    mutable int elidedWidth_ = -1;
    mutable QString elided_;
};

}  // namespace orbelin::ui
