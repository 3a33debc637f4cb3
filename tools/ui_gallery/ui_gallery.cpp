// Renders every component group of the UI kit on a 1280 × 800 page, offscreen, for English
// and Mongolian in the light and the dark theme, and writes the PNGs into the folder given
// as the first argument (build/screenshots by default).
#include "auth_gallery.h"
#include "bubble_shots.h"
#include "chats_list_shots.h"
#include "gallery_pages.h"
#include "room_shots.h"
#include "search_shots.h"
#include "shared_media_shots.h"
#include "shell_shots.h"
#include "signed_in_shell.h"
#include "viewer_shots.h"

#include "core/base/clock.h"
#include "core/l10n/app_localizations.h"
#include "ui/theme/fonts.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/overlays.h"
#include "ui/widgets/ui_scope.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <cstdio>
#include <memory>

using namespace orbelin;

// Draws each gallery page four times, once per theme and language, then hands the same folder to
// the separate shot writers. The application's event loop is never entered with exec(), so events
// are handled only where the code pumps them. The first picture that cannot be written ends the
// run with exit code 1, leaving the earlier ones on disk.
int main(int argc, char** argv) {
    // Has to come before the QApplication, which picks its platform plugin while being
    // constructed. It replaces a value already set in the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList families = ui::registerAppFonts();
    std::printf("fonts: %s\n", qPrintable(families.join(QStringLiteral(", "))));
    const QString outDir =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screenshots");
    // Creates missing parent folders too. Saving an image does not create folders, so without this
    // a first run into a new folder would fail at its first save.
    QDir().mkpath(outDir);
    core::VirtualClock clock;
    gallery::AuthGallery auth;
    std::vector<gallery::Page> pages = gallery::galleryPages();
    for (auto& page : auth.pages()) {
        pages.push_back(std::move(page));
    }
    int written = 0;
    for (const bool dark : {false, true}) {
        for (const bool mongolian : {false, true}) {
            ui::ThemeController theme(clock, dark);
            const std::shared_ptr<const core::AppLocalizations> texts =
                gallery::textsFor(mongolian);
            ui::UiScope scope(theme, texts);
            for (const auto& page : pages) {
                // A new window per page keeps one page's widgets out of the next picture. It is
                // declared after the scope and so is destroyed before it, along with the page and
                // layout it owns.
                QWidget window;
                window.setAttribute(Qt::WA_DontShowOnScreen);
                window.resize(1280, 800);
                window.setAutoFillBackground(true);
                scope.attach(&window);
                auto* layout = new QVBoxLayout(&window);
                layout->setContentsMargins(0, 0, 0, 0);
                QWidget* built = page.build(&window);
                layout->addWidget(built);
                // Declared after the window so that it is destroyed before the window it was
                // given.
                ui::SnackBarHost snacks(clock, &window);
                window.show();
                if (page.ready) {
                    // The deadline counts real time, not the virtual clock, since ready may wait
                    // for work that takes real time. After ten seconds the loop ends and the page
                    // is drawn as it then stands.
                    QDeadlineTimer deadline(10000);
                    while (!page.ready(built) && !deadline.hasExpired()) {
                        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                    }
                }
                // Only the overlays page shows a snack bar, and it is raised after the page is
                // ready so that it is up when the window is grabbed.
                if (page.name == QLatin1String("overlays")) {
                    ui::showAppSnack(
                        &window, core::pickText(*texts, QStringLiteral("Couldn't open the link"),
                                                QStringLiteral("Холбоосыг нээж чадсангүй")));
                }
                QApplication::processEvents();
                const QString file =
                    QStringLiteral("%1/%2-%3-%4.png")
                        .arg(outDir, page.name,
                             mongolian ? QStringLiteral("mn") : QStringLiteral("en"),
                             dark ? QStringLiteral("dark") : QStringLiteral("light"));
                if (!window.grab().toImage().save(file)) {
                    std::fprintf(stderr, "not written: %s\n", qPrintable(file));
                    return 1;
                }
                std::printf("%s\n", qPrintable(file));
                ++written;
            }
        }
    }
    const int shell = gallery::writeShellShots(outDir);
    if (shell < 0) {
        return 1;
    }
    const int search = gallery::writeSearchShots(outDir);
    if (search < 0) {
        return 1;
    }
    if (gallery::writeBubbleShots(outDir) < 0) {
        return 1;
    }
    if (gallery::writeRoomShots(outDir) < 0) {
        return 1;
    }
    if (gallery::writeChatsListShots(outDir) < 0) {
        return 1;
    }
    if (gallery::writeViewerShots(outDir) < 0) {
        return 1;
    }
    if (gallery::writeSharedMediaShots(outDir) < 0) {
        return 1;
    }
    // Negative results have already returned above, so the sum cannot hide a failure. Exit code 0
    // needs at least one picture from the pages, the shell or the search shots; the other writers
    // are checked for failure only.
    return written + shell + search > 0 ? 0 : 1;
}
