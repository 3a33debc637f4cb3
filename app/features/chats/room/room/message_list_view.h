#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>
#include <vector>

namespace orbelin::chats {

// What the screen state needs of its message list, in the terms of a reversed list (pixels
// 0 = the newest row at the bottom; the top end is maxScrollExtent). Rows are window
// indexes, oldest first.
class MessageListView {
public:
    virtual ~MessageListView() = default;
    virtual bool hasPosition() const = 0;
    virtual double pixels() const = 0;
    virtual double maxScrollExtent() const = 0;
    virtual double viewportDimension() const = 0;
    virtual bool isRowBuilt(int row) const = 0;
    virtual std::vector<int> builtRows() const = 0;
    virtual void ensureRowVisible(int row, std::chrono::milliseconds duration,
                                  double alignment) = 0;
    virtual void jumpTo(double pixels) = 0;
    // Resumes after the next paint of the list.
    virtual QCoro::Task<void> nextFrame() = 0;
};

}  // namespace orbelin::chats
