#pragma once

#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

#include <vector>

class QBoxLayout;
class QButtonGroup;

namespace orbelin::ui {

class KitSegment;

// A row of choices with exactly one selected; stacked vertically when a label would not fit
// its share of the width (decided on every resize).
class SegmentedSelector : public QWidget {
    Q_OBJECT
public:
    struct Option {
        QVariant value;
        QString label;
    };
    SegmentedSelector(const QString& key, const QString& label, std::vector<Option> options,
                      const QVariant& selected, QWidget* parent = nullptr);

    QVariant selected() const { return selected_; }
    void setSelected(const QVariant& value);
    bool isHorizontal() const { return horizontal_; }
    // The segment of an option, keyed "<key>-<index>".
    QWidget* segment(int index) const;

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void changed(const QVariant& value);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool fitsHorizontally(int width) const;
    void arrange(bool horizontal);

    std::vector<Option> options_;
    std::vector<KitSegment*> segments_;
    QVariant selected_;
    bool horizontal_ = true;
    QBoxLayout* layout_;
};

}  // namespace orbelin::ui
