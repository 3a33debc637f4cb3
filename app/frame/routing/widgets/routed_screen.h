#pragma once

class QWidget;

namespace orbelin::ui {
class AppRegistry;
class Navigator;
}  // namespace orbelin::ui

namespace orbelin::frame {

struct PageEntry;

// The screen the features registered for the page's route, or its placeholder page when
// none did.
QWidget* buildRoutedScreen(const ui::AppRegistry& registry, const PageEntry& page,
                           ui::Navigator& navigator);

}  // namespace orbelin::frame
