#pragma once

#include <QtCore/QString>

#include <functional>
#include <vector>

class QWidget;

namespace orbelin::gallery {

struct Page {
    QString name;
    std::function<QWidget*(QWidget* parent)> build;
    // When set, the page is grabbed once it holds (what it loads has arrived).
    std::function<bool(QWidget* page)> ready = {};
};

std::vector<Page> galleryPages();

// The English or Mongolian text, by the language of the page `w` is on.
QString tr2(QWidget* w, const char* en, const char* mn);

// The VirtualRowList over a long demo conversation.
QWidget* messageListPage(QWidget* parent);

}  // namespace orbelin::gallery
