#pragma once

#include "platform/adapters/file_dialogs.h"

namespace orbelin::test {

// Stands in for the system dialog, which cannot run unattended: answers what it was given.
class FakeFileDialogs final : public platform::FileDialogs {
public:
    QStringList imagePaths;
    std::optional<platform::PickedFile> file;
    int opened = 0;

    QCoro::Task<QStringList> pickImageFilePaths() override {
        ++opened;
        const QStringList answer = imagePaths;  // co_return would move from a member
        co_return answer;
    }
    QCoro::Task<std::optional<platform::PickedFile>> pickFile() override {
        ++opened;
        const std::optional<platform::PickedFile> answer = file;
        co_return answer;
    }
};

}  // namespace orbelin::test
