#pragma once

#include <QtWidgets/QLayout>
#include <QtWidgets/QWidget>

namespace orbelin::ui {

// A text that shrinks until its longest word fits the width it is given (or `fixedWidth`
// when set), then wraps between words.
class AutoFitText : public QWidget {
    Q_OBJECT
public:
    AutoFitText(QString text, QFont font, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    void setFixedFitWidth(double width) {
        fixedWidth_ = width;
        refit();
    }
    void setAlignment(Qt::Alignment alignment) {
        alignment_ = alignment;
        update();
    }
    double fittedPixelSize() const { return fittedSize_; }
    QFont fittedFont() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refit();
    double fitFor(double width) const;

    QString text_;
    QFont font_;
    double fixedWidth_ = 0;
    double fittedSize_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignTop;
};

// Children one under another from the top; every one at the left edge except the last,
// which is put at the right (a message's lines with the time and ticks last).
class StackedLastRightLayout : public QLayout {
    Q_OBJECT
public:
    explicit StackedLastRightLayout(QWidget* parent = nullptr);
    ~StackedLastRightLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return {}; }

private:
    QList<QLayoutItem*> items_;
};

}  // namespace orbelin::ui
