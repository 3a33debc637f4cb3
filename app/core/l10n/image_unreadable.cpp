/*
 * Supplies the photo error's sentence in English and Mongolian; sentenceText picks one by the
 * texts passed in, so userText always returns a value.
 */
#include "core/l10n/image_unreadable.h"

namespace orbelin::core {

namespace {

constexpr ErrorSentence kImageUnreadable{u"Couldn't open this photo. Choose another one.",
                                         u"Энэ зургийг нээж чадсангүй. Өөр зураг сонгоно уу"};

}  // namespace

std::optional<QString> ImageUnreadable::userText(const AppLocalizations& texts) const {
    return sentenceText(texts, kImageUnreadable);
}

}  // namespace orbelin::core
