/*
 * Shows Qt's open-file dialog and gives the choice as local paths. Both pickers await runDialog(),
 * which suspends until the dialog closes and gives an empty list on cancel; they then turn the
 * URLs into paths.
 */
#include "platform/widgets/desktop_file_dialogs.h"

#include <QtCore/QUrl>
#include <QtWidgets/QFileDialog>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace orbelin::platform {

namespace {

// The coroutine may resume inside the dialog's own finished signal, where a direct delete would
// destroy the sender mid-emission; deleteLater() waits for the event loop.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// Opens the dialog without a nested event loop and gives the chosen locations.
QCoro::Task<QList<QUrl>> runDialog(QWidget* parent, QFileDialog::FileMode mode,
                                   QStringList filters) {
    std::unique_ptr<QFileDialog, DeleteLater> dialog(new QFileDialog(parent));
    dialog->setFileMode(mode);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (!filters.isEmpty()) {
        dialog->setNameFilters(filters);
    }
    dialog->open();
    const int result = co_await qCoro(dialog.get(), &QFileDialog::finished);
    if (result != QDialog::Accepted) {
        co_return QList<QUrl>();
    }
    co_return dialog->selectedUrls();
}

}  // namespace

QCoro::Task<QStringList> DesktopFileDialogs::pickImageFilePaths() {
    QStringList filters;
    filters.append(QStringLiteral("Images (*.jpg *.jpeg *.png *.gif *.webp *.bmp *.heic *.heif)"));
    const QList<QUrl> urls =
        co_await runDialog(parent_, QFileDialog::ExistingFiles, std::move(filters));
    QStringList paths;
    for (const QUrl& url : urls) {
        // Locations without a local path are dropped singly: one local and one remote choice give
        // one path.
        if (url.isLocalFile()) {
            paths.append(url.toLocalFile());
        }
    }
    co_return paths;
}

QCoro::Task<std::optional<PickedFile>> DesktopFileDialogs::pickFile() {
    const QList<QUrl> urls = co_await runDialog(parent_, QFileDialog::ExistingFile, QStringList());
    // The empty test comes first because first() must not be called on an empty list.
    if (urls.isEmpty() || !urls.first().isLocalFile()) {
        co_return std::nullopt;
    }
    co_return PickedFile{urls.first().toLocalFile(), urls.first().fileName()};
}

}  // namespace orbelin::platform
