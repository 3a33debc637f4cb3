#pragma once

#include <QtWidgets/QWidget>

#include <vector>

namespace orbelin::ui {

class TextLabel;

// A list section's title, upper-cased in small muted letters, with a trailing component.
class SectionHeader : public QWidget {
    Q_OBJECT
public:
    SectionHeader(const QString& title, QWidget* trailing = nullptr,
                  QMargins padding = QMargins(20, 16, 20, 8), QWidget* parent = nullptr);
    TextLabel* titleLabel() const { return title_; }

private:
    TextLabel* title_;
};

// The page title with its eyebrow above it, an optional leading component and actions.
// The top inset is the system's (0 on the desktop window).
class ScreenHeader : public QWidget {
    Q_OBJECT
public:
    ScreenHeader(const QString& title, const QString& eyebrow, std::vector<QWidget*> actions = {},
                 QWidget* leading = nullptr, int topInset = 0, QWidget* parent = nullptr);
    TextLabel* titleLabel() const { return title_; }
    TextLabel* eyebrowLabel() const { return eyebrow_; }

private:
    TextLabel* title_;
    TextLabel* eyebrow_;
};

// A ScreenHeader placed as one item of a scrolling page.
using PageHeader = ScreenHeader;

// Insets its child by the top system inset only.
class TopInsetBox : public QWidget {
    Q_OBJECT
public:
    explicit TopInsetBox(QWidget* child, int topInset = 0, QWidget* parent = nullptr);
};

}  // namespace orbelin::ui
