/*
 * Draws eight pictures of the home shell, one for each mix of theme, language and window size, and
 * stops at the first that cannot be saved. Each pass builds a fresh SignedInShell, whose
 * constructor has already settled the window by the time it is grabbed.
 */
#include "shell_shots.h"

#include "signed_in_shell.h"

#include <QtGui/QImage>

#include <cstdio>

namespace orbelin::gallery {

int writeShellShots(const QString& outDir) {
    int written = 0;
    for (const bool dark : {false, true}) {
        for (const bool mongolian : {false, true}) {
            for (const QSize size : {QSize(1280, 800), QSize(900, 700)}) {
                SignedInShell shell(size, dark, mongolian);
                // The first pass gives home-shell-1280x800-en-light.png under outDir.
                const QString file =
                    QStringLiteral("%1/home-shell-%2x%3-%4-%5.png")
                        .arg(outDir)
                        .arg(size.width())
                        .arg(size.height())
                        .arg(mongolian ? QStringLiteral("mn") : QStringLiteral("en"),
                             dark ? QStringLiteral("dark") : QStringLiteral("light"));
                if (!shell.window.grab().toImage().save(file)) {
                    std::fprintf(stderr, "not written: %s\n", qPrintable(file));
                    return -1;
                }
                std::printf("%s\n", qPrintable(file));
                ++written;
            }
        }
    }
    return written;
}

}  // namespace orbelin::gallery
