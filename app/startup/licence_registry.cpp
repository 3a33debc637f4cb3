/*
 * Collects licence texts through stored producer functions and turns them into entries on request.
 * The start-up registers the asset producers, and their texts are read from the Qt resources only
 * when entries() runs.
 */
#include "startup/licence_registry.h"

#include <QtCore/QFile>

#include <stdexcept>

namespace orbelin::core {

// Runs every producer again on each call, in the order they were added; one that throws ends the
// whole call without a partial list.
std::vector<LicenceEntry> LicenceRegistry::entries() const {
    std::vector<LicenceEntry> result;
    result.reserve(producers_.size());
    for (const Producer& produce : producers_) {
        result.push_back(produce());
    }
    return result;
}

QString readBundledAsset(const QString& assetPath) {
    // The ":/" prefix selects the compiled-in resources: "assets/fonts/OFL.txt" opens
    // ":/assets/fonts/OFL.txt".
    QFile file(QStringLiteral(":/") + assetPath);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("bundled asset missing: " + assetPath.toStdString());
    }
    return QString::fromUtf8(file.readAll());
}

void registerAssetLicences(LicenceRegistry& registry, AssetReader readAsset) {
    registry.add([readAsset] {
        return LicenceEntry{{QStringLiteral("Manrope"), QStringLiteral("Roboto")},
                            readAsset(QStringLiteral("assets/fonts/OFL.txt"))};
    });
    registry.add([readAsset] {
        return LicenceEntry{
            {QStringLiteral("Noto Emoji")},
            QStringLiteral("Noto Emoji © Google LLC, Apache License 2.0\n\n") +
                readAsset(QStringLiteral("assets/stickers/LICENSE-Apache-2.0.txt"))};
    });
}

}  // namespace orbelin::core
