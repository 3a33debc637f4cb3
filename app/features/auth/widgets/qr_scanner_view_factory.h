#pragma once

#include "core/runtime/provider.h"

#include <QtWidgets/QWidget>

#include <functional>

namespace orbelin::auth {

// The camera scanner of the phone's "Link a computer" screen. No camera can be used on
// this platform, so it only says so.
class QrScannerView : public QWidget {
    Q_OBJECT
public:
    using OnCode = std::function<void(const QString& raw)>;
    explicit QrScannerView(OnCode onCode, QWidget* parent = nullptr);

private:
    OnCode onCode_;
};

// Builds the scanner view for a screen: the camera scanner on a mobile build, otherwise an
// empty box of zero size.
class QrScannerViewFactory {
public:
    explicit QrScannerViewFactory(bool mobile) : mobile_(mobile) {}
    QWidget* build(QWidget* parent, QrScannerView::OnCode onCode) const;

private:
    bool mobile_;
};

extern const core::Provider<QrScannerViewFactory> qrScannerViewFactoryProvider;

}  // namespace orbelin::auth
