#pragma once

#include "core/runtime/ref.h"
#include "features/chats/list/room_row_cache.h"
#include "features/chats/search/global_search.h"
#include "features/chats/search/widgets/search_rows.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QLineEdit;
class QVBoxLayout;

namespace orbelin::core {
class ServiceContainer;
}

namespace orbelin::ui {
class AvatarImageSource;
class Navigator;
class ObIconButton;
class RoundedCard;
class SearchField;
class TextLabel;
}  // namespace orbelin::ui

namespace orbelin::chats {

class ChatEngine;

// The global search's content: people among the friends, conversations among the engine's
// rooms and posts among the home feed's loaded posts whose text holds the query. A full page
// in a narrow window; from 1100 px of window width a floating panel. Filters on every change
// of the query and of the three lists it watches; sends no request.
class GlobalSearchScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 1100;

    GlobalSearchScreen(core::ServiceContainer& container, ui::Navigator& navigator,
                       QLineEdit* editor, std::function<void()> onClose, QWidget* parent = nullptr);
    ~GlobalSearchScreen() override;

    // The typed text without surrounding white space.
    void setQuery(const QString& query);
    const QString& query() const { return query_; }
    bool isWide() const { return wide_; }
    // The content shown now (prompt, loading, error, empty or the results list).
    QWidget* content() const { return content_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void rebuildOnce();
    void placeFrame();
    // Shown by the shell in its dialog panel (wide windows).
    bool inShellPanel() const;
    QWidget* buildContent();
    // Shows the results in the kept results list (made on first use).
    QWidget* showResults(const GlobalSearchResults& results, const ChatEngine* engine);
    void retry();
    // The rooms' records are read again when one changes.
    void followEngine(ChatEngine* engine);

    core::ScreenRef ref_;
    QPointer<ChatEngine> followed_;
    QMetaObject::Connection roomsChanged_;
    ui::Navigator& navigator_;
    std::function<void()> onClose_;
    ui::AvatarImageSource* images_ = nullptr;
    QString query_;
    bool wide_ = false;
    // Kept between keystrokes: the folded texts the search compares, and the rooms' titles
    // per revision and language.
    GlobalSearchFolds folds_;
    RoomRowCache titles_;
    CoalescedBuild build_;
    QWidget* body_;
    QWidget* header_;
    ui::TextLabel* title_;
    ui::ObIconButton* back_;
    ui::ObIconButton* close_;
    ui::SearchField* field_;
    QVBoxLayout* contentSlot_;
    QWidget* content_ = nullptr;
    ResultSectionsList* results_ = nullptr;  // kept while other views show
    ui::RoundedCard* card_ = nullptr;
    QMetaObject::Connection textsConnection_;
};

}  // namespace orbelin::chats
