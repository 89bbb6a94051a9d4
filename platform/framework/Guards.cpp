/*
 * Pairs a change in each guard's constructor with its undo in the destructor, so guards on the
 * same state must end in reverse order of creation, as nested scopes do.
 */
#include "platform/framework/Guards.h"

#include "platform/framework/Framework.h"
#include "platform/framework/Showavi.h"

#include <QLineEdit>

namespace af {

BusyGuard::BusyGuard(QWidget* owner, int kind, const QString& text) {
    Showavi::ActiveShowAvi(owner, kind, text);
}

BusyGuard::~BusyGuard() {
    Showavi::DeactiveShowAvi();
}

void focusAfterRefusal(QWidget* target, bool selectText) {
    target->setFocus(Qt::OtherFocusReason);
    // The cast yields null for widgets other than line edits, which then only get the focus.
    if (auto* e = qobject_cast<QLineEdit*>(target); e && selectText) e->selectAll();
}

CursorGuard::CursorGuard() {
    Framework::instance().pushWaitCursor();
}

CursorGuard::~CursorGuard() {
    Framework::instance().popWaitCursor();
}

}  // namespace af

#include "platform/dataset/ClientDataSet.h"

namespace af {

IndexGuard::IndexGuard(ClientDataSet& ds, const QString& indexName)
    : ds_(ds), old_(ds.IndexName()) {
    ds_.setIndexName(indexName);
}

IndexGuard::~IndexGuard() {
    if (ds_.IndexName() != old_) ds_.setIndexName(old_);
}

FilterGuard::FilterGuard(ClientDataSet& ds, bool filtered) : ds_(ds), old_(ds.Filtered()) {
    ds_.setFiltered(filtered);
}

FilterGuard::~FilterGuard() {
    // Nothing is set when the scope's code has already put the former state back.
    if (ds_.Filtered() != old_) ds_.setFiltered(old_);
}

}  // namespace af
