/*
 * Gives models that don't override the height guess a neutral answer, whatever the kind or width.
 */
#include "ui/widgets/virtual_row_list/virtual_row_model.h"

namespace orbelin::ui {

int VirtualRowModel::estimatedHeight(int, int) const {
    return 0;
}

}  // namespace orbelin::ui
