/*
 * Shifts a timestamp to local time before ui::clockFormat turns it into text.
 */
#include "features/chats/bubble/widgets/bubble_time.h"

#include "ui/formats/time_formats.h"

namespace orbelin::chats {

QString bubbleClockText(core::Timestamp createdAt) {
    return ui::clockFormat.format(ui::toLocalTime(createdAt));
}

}  // namespace orbelin::chats
