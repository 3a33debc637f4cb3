#pragma once

#include <QtWidgets/QWidget>

namespace orbelin::ui {

// The brand-coloured count; nothing below 1, "99+" from 100. The on-icon form is smaller
// and ringed in the surface colour to stand out over an icon.
class UnreadBadge : public QWidget {
    Q_OBJECT
public:
    explicit UnreadBadge(int count = 0, bool onIcon = false, QWidget* parent = nullptr);

    void setCount(int count);
    int count() const { return count_; }
    void setSemanticLabel(const QString& label);
    QString shownText() const;
    // The given label, else "<count> unread" with the exact count.
    QString semanticLabel() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    int count_;
    bool onIcon_;
    QString label_;
};

}  // namespace orbelin::ui
