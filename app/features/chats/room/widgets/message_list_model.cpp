/*
 * Feeds the virtual list from its own copy of the state's rows. The copy changes only in apply(),
 * so the list keeps reading the rows it was last told about even when the state has moved on. The
 * refresh methods leave the copy alone and just announce rows as updated.
 */
#include "features/chats/room/widgets/message_list_model.h"

#include "features/chats/room/room/room_screen_state.h"

namespace orbelin::chats {

MessageListModel::MessageListModel(const ChatRoomScreenState& state, MessageRowEnv* env,
                                   QObject* parent)
    : ui::VirtualRowModel(parent), state_(state), env_(env), rows_(state.rows()) {}

QWidget* MessageListModel::create(int kind) {
    return new MessageRowWidget(static_cast<MessageRowKind>(kind), env_);
}

void MessageListModel::bind(QWidget* widget, int index) {
    static_cast<MessageRowWidget*>(widget)->bind(rows_[index]);
}

int MessageListModel::estimatedHeight(int kind, int) const {
    switch (static_cast<MessageRowKind>(kind)) {
        case MessageRowKind::systemLine:
            return 36;
        case MessageRowKind::callCard:
            return 72;
        case MessageRowKind::bubble:
            return 56;
    }
    return 56;
}

void MessageListModel::apply(const RowDiff& diff) {
    if (diff.reset) {
        rows_ = state_.rows();
        notifyReset();
        return;
    }
    // Replay the steps on our copy so every notification sees the rows it describes.
    const std::vector<MessageRow>& target = state_.rows();
    // Each step works on the indexes left by the steps before it, so the order matters. From A B C
    // to A X C, removing at 1 leaves A C, then inserting at 1 copies X from the target's index 1.
    for (const RowChange& c : diff.changes) {
        switch (c.op) {
            case RowChange::Op::remove:
                rows_.erase(rows_.begin() + c.first, rows_.begin() + c.first + c.count);
                notifyRemoved(c.first, c.count);
                break;
            case RowChange::Op::insert:
                rows_.insert(rows_.begin() + c.first, target.begin() + c.first,
                             target.begin() + c.first + c.count);
                notifyInserted(c.first, c.count);
                break;
            case RowChange::Op::update:
                std::copy(target.begin() + c.first, target.begin() + c.first + c.count,
                          rows_.begin() + c.first);
                notifyUpdated(c.first, c.count);
                break;
        }
    }
    // If the steps did not lead to the target's length, the copy is replaced whole and the list
    // starts over. Only lengths are compared.
    if (rows_.size() != target.size()) {
        rows_ = target;
        notifyReset();
    }
}

void MessageListModel::refreshUploading() {
    for (int i = 0; i < count(); ++i) {
        if (isUploading(rows_[static_cast<size_t>(i)].message)) {
            notifyUpdated(i, 1);
        }
    }
}

void MessageListModel::refreshAll() {
    // An empty model sends no update for a range of zero rows.
    if (!rows_.empty()) {
        notifyUpdated(0, count());
    }
}

}  // namespace orbelin::chats
