/*
 * Keeps a label's relative time text current by recomputing it from the stored time, the clock and
 * the zone. The repeating timer, the setters, a change of parent, showing the widget and a change
 * of the scope's texts all lead to the same rebuild.
 */
#include "features/chats/display/widgets/last_seen_text.h"

#include "core/base/clock.h"
#include "features/chats/display/day_texts.h"
#include "ui/widgets/ui_scope.h"

#include <QtCore/QEvent>

namespace orbelin::chats {

LastSeenText::LastSeenText(core::Clock& clock, core::Timestamp lastSeenAt, QFont font,
                           ui::ColorRole role, QWidget* parent)
    : ui::TextLabel(QString(), std::move(font), role, parent)
    , clock_(clock)
    , lastSeenAt_(lastSeenAt)
    , timer_(clock.createTimer()) {
    timer_->setSingleShot(false);
    connect(timer_.get(), &core::Timer::timeout, this, &LastSeenText::rebuild);
    timer_->start(kRefresh);
    rebuild();
}

// Defined here because the header only forward-declares Timer, and the unique_ptr needs the
// complete type to delete it.
LastSeenText::~LastSeenText() = default;

void LastSeenText::setLastSeenAt(core::Timestamp lastSeenAt) {
    lastSeenAt_ = lastSeenAt;
    rebuild();
}

void LastSeenText::setTimeZone(const QTimeZone& zone) {
    zone_ = zone;
    rebuild();
}

void LastSeenText::changeEvent(QEvent* event) {
    // A new parent may bring another scope, so another language.
    if (event->type() == QEvent::ParentChange) {
        rebuild();
    }
    ui::TextLabel::changeEvent(event);
}

void LastSeenText::showEvent(QShowEvent* event) {
    if (ui::UiScope* scope = ui::UiScope::of(this)) {
        // The widget can be shown many times; the unique connection keeps a text change from
        // running rebuild once per showing.
        connect(scope, &ui::UiScope::textsChanged, this, &LastSeenText::rebuild,
                Qt::UniqueConnection);
    }
    rebuild();
    ui::TextLabel::showEvent(event);
}

void LastSeenText::rebuild() {
    setText(lastSeenText(ui::textsOf(this), lastSeenAt_, clock_.now(), zone_));
}

}  // namespace orbelin::chats
