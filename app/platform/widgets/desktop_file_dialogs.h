/*
 * Declares the desktop file pickers, which open over a replaceable parent window.
 */
#pragma once

#include "platform/adapters/file_dialogs.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace orbelin::platform {

// The system's open-file dialogs, window-modal over the given window.
class DesktopFileDialogs final : public FileDialogs {
public:
    explicit DesktopFileDialogs(QWidget* parent = nullptr) : parent_(parent) {}

    void setParentWindow(QWidget* parent) { parent_ = parent; }

    QCoro::Task<QStringList> pickImageFilePaths() override;
    QCoro::Task<std::optional<PickedFile>> pickFile() override;

private:
    // Becomes null when the window is destroyed, so a later dialog opens without a parent instead
    // of using a dangling pointer.
    QPointer<QWidget> parent_;
};

}  // namespace orbelin::platform
