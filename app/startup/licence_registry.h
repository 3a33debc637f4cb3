#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <vector>

namespace orbelin::core {

struct LicenceEntry {
    QStringList packages;
    QString text;
};

// The licences shown to the user. Entries are produced lazily: nothing is read until the
// list is asked for.
class LicenceRegistry {
public:
    using Producer = std::function<LicenceEntry()>;

    void add(Producer producer) { producers_.push_back(std::move(producer)); }
    std::vector<LicenceEntry> entries() const;
    int size() const { return static_cast<int>(producers_.size()); }

private:
    std::vector<Producer> producers_;
};

// Reads a bundled asset ("assets/fonts/OFL.txt") as UTF-8 text; throws when it is missing.
using AssetReader = std::function<QString(const QString& assetPath)>;
QString readBundledAsset(const QString& assetPath);

// The fonts' licence first, then the emoji stickers' licence.
void registerAssetLicences(LicenceRegistry& registry, AssetReader readAsset = readBundledAsset);

}  // namespace orbelin::core
