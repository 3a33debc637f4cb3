#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

class QWidget;

namespace orbelin::ui {

// What a VirtualRowList shows: rows in display order, top to bottom (index 0 is the oldest
// row at the top), each with a stable key and a kind. The list asks for a widget of a kind
// once and rebinds it to other rows of the same kind as it scrolls; a model therefore keeps
// no per-row widget state of its own. Changes are announced after they are made, with the
// notify helpers.
class VirtualRowModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual int count() const = 0;
    // Stable across inserts and removals: the list keeps measured heights by it.
    virtual QString key(int index) const = 0;
    virtual int kind(int index) const = 0;
    // A new, unbound widget for rows of this kind; the list owns it.
    virtual QWidget* create(int kind) = 0;
    virtual void bind(QWidget* widget, int index) = 0;
    // A guess for a row of this kind not yet measured at this width; 0 lets the list guess
    // from the rows of the kind it has measured.
    virtual int estimatedHeight(int kind, int width) const;

Q_SIGNALS:
    void rowsInserted(int first, int count);
    void rowsRemoved(int first, int count);
    void rowsUpdated(int first, int count);
    void modelReset();

protected:
    void notifyInserted(int first, int count) { Q_EMIT rowsInserted(first, count); }
    // An older page above the first row.
    void notifyPrepended(int count) { Q_EMIT rowsInserted(0, count); }
    void notifyAppended(int count) { Q_EMIT rowsInserted(this->count() - count, count); }
    void notifyRemoved(int first, int count) { Q_EMIT rowsRemoved(first, count); }
    // Content changed (also the kind): the rows are bound and measured again.
    void notifyUpdated(int first, int count) { Q_EMIT rowsUpdated(first, count); }
    void notifyReset() { Q_EMIT modelReset(); }
};

}  // namespace orbelin::ui
