#pragma once

#include <QtCore/QString>

#include <functional>
#include <vector>

class QWidget;

namespace orbelin::gallery {

struct Page {
    QString name;
    std::function<QWidget*(QWidget* parent)> build;
};

std::vector<Page> galleryPages();

}  // namespace orbelin::gallery
