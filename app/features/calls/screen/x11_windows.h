#pragma once

#include <QtCore/QString>

#include <vector>

namespace orbelin::calls {

// A top-level window of the X display the app runs on.
struct X11Window {
    quint32 id = 0;
    QString title;  // _NET_WM_NAME, else WM_NAME; may be empty
};

// The display's shareable windows: the window manager's client list when it keeps one,
// else the viewable children of each root. Empty off X11.
std::vector<X11Window> x11TopLevelWindows();

}  // namespace orbelin::calls
