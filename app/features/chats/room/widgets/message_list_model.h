#pragma once

#include "features/chats/room/items/message_rows.h"
#include "features/chats/room/widgets/message_row_widget.h"
#include "ui/widgets/virtual_row_list/virtual_row_model.h"

#include <vector>

namespace orbelin::chats {

class ChatRoomScreenState;

// The room's rows for the VirtualRowList: it follows the screen state's row changes, so a
// window read rebuilds only the rows whose content changed.
class MessageListModel : public ui::VirtualRowModel {
    Q_OBJECT
public:
    MessageListModel(const ChatRoomScreenState& state, MessageRowEnv* env,
                     QObject* parent = nullptr);

    int count() const override { return static_cast<int>(rows_.size()); }
    QString key(int index) const override { return rows_[index].key(); }
    int kind(int index) const override { return static_cast<int>(rows_[index].kind); }
    QWidget* create(int kind) override;
    void bind(QWidget* widget, int index) override;
    int estimatedHeight(int kind, int width) const override;

    // Takes the state's rows and announces the changes.
    void apply(const RowDiff& diff);
    // Rebinds every row (the language or the clock day changed).
    void refreshAll();
    // Rebinds the rows of messages that still upload (their progress or wait changed).
    void refreshUploading();

private:
    const ChatRoomScreenState& state_;
    MessageRowEnv* env_;
    std::vector<MessageRow> rows_;
};

}  // namespace orbelin::chats
