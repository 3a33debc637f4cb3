#include "frame/routing/widgets/page_stack_view.h"

#include "frame/routing/widgets/dialog_layer.h"
#include "ui/layout/adaptive_layout.h"

#include <QtCore/QEvent>

#include <algorithm>

namespace orbelin::frame {

PageStackView::PageStackView(Builder builder, core::Clock& clock, ui::Navigator& navigator,
                             QWidget* parent)
    : QWidget(parent), builder_(std::move(builder)), clock_(clock), navigator_(navigator) {}

PageStackView::~PageStackView() = default;

bool PageStackView::isWide() const {
    const QWidget* top = window();
    return top && top->width() >= ui::kWideLayoutWidth;
}

QWidget* PageStackView::pageWidget(const QString& pageKey) const {
    for (const Slot& slot : slots_) {
        if (slot.pageKey == pageKey) {
            return slot.page;
        }
    }
    return nullptr;
}

QWidget* PageStackView::topPage() const {
    return slots_.empty() ? nullptr : slots_.back().page.data();
}

DialogLayer* PageStackView::topLayer() const {
    return slots_.empty() ? nullptr : slots_.back().layer.data();
}

void PageStackView::setEntries(const std::vector<PageEntry>& entries) {
    std::vector<Slot> next;
    next.reserve(entries.size());
    for (const PageEntry& entry : entries) {
        auto kept = std::find_if(slots_.begin(), slots_.end(),
                                 [&](const Slot& s) { return s.pageKey == entry.pageKey; });
        if (kept != slots_.end() && kept->page) {
            next.push_back(std::move(*kept));
            slots_.erase(kept);
            continue;
        }
        Slot slot;
        slot.pageKey = entry.pageKey;
        slot.kind = entry.route ? entry.route->kind : PageKind::page;
        QWidget* page = builder_(entry);
        page->setParent(this);
        page->hide();
        slot.page = page;
        next.push_back(std::move(slot));
    }
    // What left the stack goes: dialogs fade out, pages at once (later in this turn, since
    // the pop may come from a click inside the page).
    for (Slot& gone : slots_) {
        if (gone.layer) {
            gone.layer->close();
        } else if (gone.page) {
            gone.page->hide();
            gone.page->deleteLater();
        }
    }
    slots_ = std::move(next);
    layoutSlots();
}

void PageStackView::hostAsDialog(Slot& slot) {
    if (slot.layer || !slot.page) {
        return;
    }
    auto* layer = new DialogLayer(slot.page, slot.kind, clock_, this);
    connect(layer, &DialogLayer::dismissRequested, this, [this, layer] {
        if (!slots_.empty() && slots_.back().layer == layer) {
            navigator_.pop();
        }
    });
    slot.layer = layer;
    slot.page->show();
}

void PageStackView::hostAsPage(Slot& slot) {
    if (!slot.layer) {
        return;
    }
    slot.layer->takePage(this);
    slot.layer->deleteLater();
    slot.layer = nullptr;
}

void PageStackView::layoutSlots() {
    const bool wide = isWide();
    wasWide_ = wide;
    // The last page that is not shown as a dialog is the one below the dialogs.
    int base = -1;
    for (int i = 0; i < static_cast<int>(slots_.size()); ++i) {
        const bool dialog = wide && slots_[i].kind != PageKind::page;
        if (!dialog) {
            base = i;
        }
    }
    for (int i = 0; i < static_cast<int>(slots_.size()); ++i) {
        Slot& slot = slots_[i];
        const bool dialog = wide && slot.kind != PageKind::page && i > base;
        if (dialog) {
            hostAsDialog(slot);
            slot.layer->setGeometry(rect());
            slot.layer->show();
            slot.layer->raise();
            continue;
        }
        hostAsPage(slot);
        if (!slot.page) {
            continue;
        }
        if (i == base) {
            slot.page->setGeometry(rect());
            slot.page->show();
            slot.page->lower();
        } else {
            slot.page->hide();
        }
    }
}

void PageStackView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The window is watched too: the breakpoint is its width, not this view's.
    if (window() != window_) {
        if (window_) {
            window_->removeEventFilter(this);
        }
        window_ = window();
        window_->installEventFilter(this);
    }
    layoutSlots();
}

bool PageStackView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Resize && isWide() != wasWide_) {
        layoutSlots();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace orbelin::frame
