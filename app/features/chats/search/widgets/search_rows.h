#pragma once

#include "media/image_ref.h"

#include <QtCore/QHash>
#include <QtCore/QTimer>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace orbelin::ui {
class AvatarImageSource;
class ListRow;
class SectionHeader;
}  // namespace orbelin::ui

namespace orbelin::chats {

// The 20 × 20 spinner (2 px stroke) at the end of a row that is being opened.
class RowProgress : public QWidget {
    Q_OBJECT
public:
    explicit RowProgress(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(20, 20); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer spin_;
    int angle_ = 0;
};

// A muted text of at most two lines, the second cut with an ellipsis. Plain text.
class TwoLineCaption : public QWidget {
    Q_OBJECT
public:
    explicit TwoLineCaption(QString text, QWidget* parent = nullptr);
    const QString& text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int advance() const;

    QString text_;
    mutable int advance_ = -1;  // measured once: layouts ask for the height many times
};

// Runs a screen's build; a change heard while it runs (a watched list created or
// invalidated) builds once more afterwards instead of inside the running build.
class CoalescedBuild {
public:
    explicit CoalescedBuild(std::function<void()> build) : build_(std::move(build)) {}
    void run();

private:
    std::function<void()> build_;
    bool running_ = false;
    bool again_ = false;
};

// What a person, room or post row shows. Names and texts are other people's: plain text.
struct ResultRowParts {
    QString key;
    qint64 avatarSeed = 0;
    QString avatarName;
    std::optional<media::ImageRef> avatar;
    bool onlineDot = false;
    QString title;
    std::optional<QString> subtitle;  // one line
    bool subtitleTwoLines = false;
    QWidget* leading = nullptr;  // instead of the avatar
    QWidget* titleTrailing = nullptr;
    QWidget* trailing = nullptr;
    std::function<void()> onTap;  // none: the row reacts to nothing
};

// A list row with a 43 px leading avatar.
ui::ListRow* makeResultRow(ResultRowParts parts, ui::AvatarImageSource* images, QWidget* parent);

// A scrolling list of sections, each a header over its rows, ending with 16 px of space.
// A row's key names what it shows and where it leads: a row whose key and texts stay is
// kept, also for a while after it left the list, so a keystroke makes only the rows new to
// the list. Rows have no widgets of their own beyond the avatar (no leading, trailing or
// title trailing).
class ResultSectionsList : public QScrollArea {
    Q_OBJECT
public:
    struct Section {
        QString header;
        std::vector<ResultRowParts> rows;
    };

    explicit ResultSectionsList(ui::AvatarImageSource* images, QWidget* parent = nullptr);
    void setSections(std::vector<Section> sections);
    // Lays out a row of each kind and a header offscreen and draws `sample` in their fonts:
    // the fonts load and the sample's glyphs are drawn once, before the first results.
    void prepare(const QString& sample);
    // How many rows were made since the list was: the rest were kept.
    int rowsMade() const { return made_; }

private:
    struct Kept {
        ui::ListRow* row = nullptr;
        ResultRowParts shown;  // as made, without its callbacks
    };
    static bool sameLook(const ResultRowParts& a, const ResultRowParts& b);
    static constexpr qsizetype kKeptRows = 96;  // about four lists of results
    static constexpr qsizetype kKeptHeaders = 6;

    ui::AvatarImageSource* images_;
    QWidget* list_;
    QVBoxLayout* column_;
    QHash<QString, ui::SectionHeader*> headers_;
    QHash<QString, Kept> rows_;
    int made_ = 0;
};

}  // namespace orbelin::chats
