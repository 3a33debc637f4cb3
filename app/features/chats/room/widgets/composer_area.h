#pragma once

#include <QtWidgets/QWidget>

class QPlainTextEdit;
class QVBoxLayout;

namespace orbelin::ui {
class ObIconButton;
}

namespace orbelin::chats {

class ChatRoomScreenState;

// The composer area of the room: mention picker, editing or reply bar, the message field
// and the send button. It shows the screen state's composer and hands edits back to it.
class ComposerArea : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxPickerHeight = 200;

    explicit ComposerArea(ChatRoomScreenState& state, QWidget* parent = nullptr);
    QPlainTextEdit* field() const { return field_; }
    ui::ObIconButton* sendButton() const { return send_; }
    // The rows of the mention picker, bars and hint follow the state.
    void rebuild();
    // Voice and round recording are not offered while a call is under way; the recorders
    // ask this before they show.
    void setRecordingAllowed(bool allowed) { recordingAllowed_ = allowed; }
    bool recordingAllowed() const { return recordingAllowed_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onFieldChanged();
    void showStateValue();
    void fitField();
    QWidget* buildMentionPicker();
    QWidget* buildReplyBar();
    QWidget* buildEditBar();

    ChatRoomScreenState& state_;
    QVBoxLayout* top_;
    QWidget* picker_ = nullptr;
    QWidget* bar_ = nullptr;
    QPlainTextEdit* field_;
    ui::ObIconButton* send_;
    bool applying_ = false;
    bool recordingAllowed_ = true;
};

}  // namespace orbelin::chats
