#pragma once

#include <QtCore/QByteArray>

namespace orbelin::auth {

// The small bilingual pages the loopback listener shows the browser (UTF-8 HTML).
QByteArray signInSuccessPage();
QByteArray signInCancelledPage();

inline constexpr char kResultPageContentType[] = "text/html; charset=utf-8";

}  // namespace orbelin::auth
