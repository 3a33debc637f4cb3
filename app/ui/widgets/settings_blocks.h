#pragma once

#include "ui/layout/adaptive_layout.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/tap_area.h"

#include <QtWidgets/QAbstractButton>

#include <vector>

class QVBoxLayout;

namespace orbelin::ui {

class IconView;
class TextLabel;

// A titled card of rows with hairlines between them.
class SettingsGroup : public QWidget {
    Q_OBJECT
public:
    SettingsGroup(const QString& title, std::vector<QWidget*> rows, QWidget* parent = nullptr);
};

// A heading in small capitals over rows with hairlines between them.
class RowSection : public QWidget {
    Q_OBJECT
public:
    RowSection(const QString& heading, std::vector<QWidget*> rows, QWidget* parent = nullptr);
};

// A card with a title, a description and, under a hairline, its children.
class InfoPanel : public QWidget {
    Q_OBJECT
public:
    InfoPanel(const QString& title, const QString& description, std::vector<QWidget*> children,
              QWidget* parent = nullptr);
};

// The settings row: icon box, title and subtitle, and a value that stands at the right when
// it fits and moves under the title when it does not (decided on every resize).
class SettingsRow : public TapArea {
    Q_OBJECT
public:
    struct Parts {
        Icon icon = Icon::settings;
        QString title;
        QString subtitle;  // empty: none
        QString value;     // empty: none
        QWidget* trailing = nullptr;
        bool tappable = false;
        bool destructive = false;
    };
    explicit SettingsRow(Parts parts, QWidget* parent = nullptr);

    ValuePlacement valuePlacement() const { return placement_; }
    bool showsChevron() const;
    TextLabel* valueLabel() const { return value_; }
    TextLabel* titleLabel() const { return title_; }
    void setValue(const QString& value);
    // The system text scale (1 on a default desktop); the 96 px title room grows with it.
    void setTextScale(double scale);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    ValuePlacement placementFor(int width) const;
    int textColumnHeight(bool valueBelow) const;

    Parts parts_;
    double textScale_ = 1.0;
    ValuePlacement placement_ = ValuePlacement::right;
    QWidget* iconBox_;
    IconView* icon_;
    TextLabel* title_;
    TextLabel* subtitle_ = nullptr;
    TextLabel* value_ = nullptr;
    IconView* chevron_ = nullptr;
};

// The on/off switch in a 48 px high box.
class SettingsSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit SettingsSwitch(bool value, QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(52, 48); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

}  // namespace orbelin::ui
