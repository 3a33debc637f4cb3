#pragma once

#include "frame/routing/app_router.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <vector>

namespace orbelin::core {
class Clock;
}  // namespace orbelin::core

namespace orbelin::frame {

class DialogLayer;

// Shows one navigation stack: the top page filling the view, and the pages below it kept
// (hidden) so that they come back as they were. From 1100 logical pixels of window width
// on, adaptive pages on top show as dialogs over the page below; a click on the barrier
// pops them.
class PageStackView : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget*(const PageEntry&)>;

    PageStackView(Builder builder, core::Clock& clock, ui::Navigator& navigator,
                  QWidget* parent = nullptr);
    ~PageStackView() override;

    // Brings the view in line with the stack: pages whose key stays keep their widget.
    void setEntries(const std::vector<PageEntry>& entries);
    QWidget* pageWidget(const QString& pageKey) const;
    QWidget* topPage() const;
    int pageCount() const { return static_cast<int>(slots_.size()); }
    // The dialog layer of the top page, when it shows as one.
    DialogLayer* topLayer() const;
    // Whether the window is wide enough for dialog pages.
    bool isWide() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Slot {
        QString pageKey;
        PageKind kind = PageKind::page;
        QPointer<QWidget> page;
        QPointer<DialogLayer> layer;
    };

    void layoutSlots();
    void hostAsDialog(Slot& slot);
    void hostAsPage(Slot& slot);

    Builder builder_;
    core::Clock& clock_;
    ui::Navigator& navigator_;
    std::vector<Slot> slots_;
    QPointer<QWidget> window_;
    bool wasWide_ = false;
};

}  // namespace orbelin::frame
