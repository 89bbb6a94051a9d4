// Editing: Edit, Insert/Append, Post, Cancel, Delete and the active record Fields read.
#include "platform/dataset/DataSetImpl.h"

#include "platform/packet/ScopeGuard.h"

namespace af {

// --- editing -----------------------------------------------------------------------------
void ClientDataSet::Edit() {
    checkActive();
    if (state_ == dsEdit || state_ == dsInsert) return;
    // An empty view has no row to edit, so the call becomes an insert: BeforeEdit and AfterEdit do
    // not fire, the insert events do.
    if (d->view.empty()) {
        Insert();
        return;
    }
    fire(BeforeEdit, *this);
    d->editRow = d->currentId();
    // The stored row keeps its values until Post; oldValue reads them there and Post compares them
    // with the buffer.
    d->buf = d->rows[size_t(d->editRow)].values;
    modified_ = false;
    state_ = dsEdit;
    notifyState();
    fire(AfterEdit, *this);
}

void ClientDataSet::Insert() {
    beginInsert(false);
}
void ClientDataSet::Append() {
    beginInsert(true);
}

// Prepares the buffer, the display position and the sequence number. The row itself is stored by
// Post, and nextSeq is not advanced before then.
void ClientDataSet::beginInsert(bool append) {
    checkBrowseMode();
    fire(BeforeInsert, *this);
    fire(BeforeScroll, *this);
    double seq;
    int pos;
    const int id = d->currentId();
    if (append || id < 0) {
        seq = d->nextSeq;
        pos = append ? int(d->view.size()) : 0;
    } else {
        // just before the current row in the natural order
        const double curSeq = d->rows[size_t(id)].seq;
        double prev = curSeq - 2;
        bool havePrev = false;
        // Deleted and filtered rows count too, since they keep their place in the natural order.
        // With the current row at 5 and its predecessor at 4 the new row gets 4.5; before a first
        // row at 0 it gets -1.
        for (const Row& r : d->rows)
            if (r.seq < curSeq && (!havePrev || r.seq > prev)) {
                prev = r.seq;
                havePrev = true;
            }
        if (!havePrev) prev = curSeq - 2;
        seq = (prev + curSeq) / 2;
        // Repeated inserts at one place halve the gap until no double lies strictly between the
        // two. After renumber() rows are 1 apart, so half a step below the current row is free
        // again.
        if (seq <= prev || seq >= curSeq) {
            d->renumber();
            seq = d->rows[size_t(id)].seq - 0.5;
        }
        pos = d->cur;
    }
    d->buf = QVariantList(FieldCount());
    d->insertPos = pos;
    d->insertSeq = seq;
    // Set before OnNewRecord, because setActiveValue refuses writes outside edit and insert.
    state_ = dsInsert;
    // Undoes the half-begun insert when OnNewRecord or AfterInsert setup fails.
    auto undo = onExit([this] { discardEdit(); });
    fire(OnNewRecord, *this);
    // Values filled in by OnNewRecord are defaults and do not mark the record as modified.
    modified_ = false;
    undo.dismiss();
    notifyState();
    notifyLayout();
    notifyCurrent();
    fire(AfterInsert, *this);
    fire(AfterScroll, *this);
}

void ClientDataSet::Post() {
    checkActive();
    if (state_ != dsEdit && state_ != dsInsert) return;
    fire(BeforePost, *this);
    // Checked after BeforePost, so that handler can still supply a value. refuse() throws, which
    // leaves the state and the buffer as they were.
    for (const auto& f : fields_)
        if (f->Required() && isNullVariant(d->buf.at(f->Index())))
            refuse(this, QStringLiteral("o campo '%1' deve ter um valor.").arg(f->FieldName()));

    if (state_ == dsEdit) {
        const int id = d->editRow;
        Row& r = d->rows[size_t(id)];
        // The indexes hold this row under its old key, so they are updated while r.values still
        // has the old values.
        for (const auto& h : std::as_const(d->hashIndexes))
            if (h->built && h->touches(r.values, d->buf)) {
                h->remove(id, r.values);
                h->add(id, d->buf);
            }
        bool keyMoved = false;
        for (const OrderKey& k : d->order)
            if (!sameValue(r.values.at(k.field), d->buf.at(k.field))) keyMoved = true;
        // Just the first logged change saves the original and raises the count. A row already
        // Modified keeps its first original, and an Inserted one stays Inserted.
        if (r.state == RowState::Unmodified && logChanges_) {
            r.original = std::move(r.values);
            r.state = RowState::Modified;
            ++changeCount_;
        }
        r.values = std::move(d->buf);
        const int oldPos = d->cur;
        // Tested on the new values. When the row drops out of the filter, the next row slides into
        // its position; from the last of five rows (position 4) the current one becomes 3.
        if (!d->passes(id)) {
            d->view.erase(d->view.begin() + oldPos);
            d->cur = d->view.empty() ? -1 : std::min(oldPos, int(d->view.size()) - 1);
        } else if (keyMoved) {
            // Taken out before it is put back: insertIntoView searches by halves and needs the
            // rest of the view in order.
            d->view.erase(d->view.begin() + oldPos);
            d->cur = d->insertIntoView(id);
        }
    } else {
        Row r;
        r.values = std::move(d->buf);
        r.seq = d->insertSeq;
        // An appended row at 7 moves nextSeq to 8; a midpoint such as 4.5 below nextSeq leaves it
        // alone.
        if (d->insertSeq >= d->nextSeq) d->nextSeq = std::floor(d->insertSeq) + 1;
        r.state = logChanges_ ? RowState::Inserted : RowState::Unmodified;
        if (logChanges_) ++changeCount_;
        d->rows.push_back(std::move(r));
        const int id = int(d->rows.size()) - 1;
        d->hashAdd(id);
        // A new row that fails the filter is stored but not shown; the current position stays,
        // pulled back if it lies past the end.
        if (d->passes(id))
            d->cur = d->insertIntoView(id);
        else if (d->cur >= int(d->view.size()))
            d->cur = int(d->view.size()) - 1;
        if (d->cur < 0 && !d->view.empty()) d->cur = 0;
    }
    d->buf.clear();
    d->editRow = -1;
    d->insertPos = -1;
    modified_ = false;
    state_ = dsBrowse;
    d->bof = d->eof = d->view.empty();
    notifyState();
    notifyLayout();
    notifyCurrent();
    fire(AfterPost, *this);
}

void ClientDataSet::Cancel() {
    checkActive();
    if (state_ != dsEdit && state_ != dsInsert) return;
    fire(BeforeCancel, *this);
    const bool wasInsert = state_ == dsInsert;
    discardEdit();
    notifyState();
    // Dropping a pending insert changes the number of displayed rows, while dropping an edit
    // changes just the record's contents.
    if (wasInsert) {
        notifyLayout();
        notifyCurrent();
    } else {
        notifyRecord(nullptr);
    }
    fire(AfterCancel, *this);
}

void ClientDataSet::Delete() {
    checkActive();
    // The pending row is not stored yet, so deleting it is a cancel, without the delete events.
    if (state_ == dsInsert) {
        Cancel();
        return;
    }
    if (d->view.empty()) refuse(this, QStringLiteral("não há registro para excluir."));
    fire(BeforeDelete, *this);
    fire(BeforeScroll, *this);
    const bool wasEdit = state_ == dsEdit;
    discardEdit();
    const int id = d->currentId();
    Row& r = d->rows[size_t(id)];
    // Needs the row's values to find its index entries, so it comes before the switch may clear
    // them.
    d->hashRemove(id);
    // Keeps changeCount_ at one per changed row: insert then delete gives +1 -1 = 0, edit then
    // delete stays at 1. The slot remains in rows even when its values are cleared, because row
    // ids are indexes into it.
    switch (r.state) {
        case RowState::Inserted:
            r.state = RowState::Unmodified;  // never reached the server: gone
            --changeCount_;
            r.values.clear();
            break;
        case RowState::Modified:
            r.state = RowState::Deleted;
            break;
        case RowState::Unmodified:
            if (logChanges_) {
                r.original = r.values;
                r.state = RowState::Deleted;
                ++changeCount_;
            } else {
                r.values.clear();
            }
            break;
        case RowState::Deleted:
            break;
    }
    r.live = false;
    d->view.erase(d->view.begin() + d->cur);
    const int n = int(d->view.size());
    // The row after the deleted one takes over its position. Deleting the last of three leaves cur
    // at 1 with eof set.
    d->bof = d->eof = false;
    if (n == 0) {
        d->cur = -1;
        d->bof = d->eof = true;
    } else if (d->cur >= n) {
        d->cur = n - 1;
        d->eof = true;
    }
    if (wasEdit) notifyState();
    notifyLayout();
    notifyCurrent();
    fire(AfterDelete, *this);
    fire(AfterScroll, *this);
}

// Stores a row directly, without the edit buffer or the insert and post events. Fields beyond the
// given values stay null.
void ClientDataSet::AppendRecord(const QVariantList& values) {
    checkBrowseMode();
    if (values.size() > FieldCount())
        refuse(this,
               QStringLiteral("%1 valores para %2 campos.").arg(values.size()).arg(FieldCount()));
    Row r;
    r.values = QVariantList(FieldCount());
    for (int i = 0; i < values.size(); ++i)
        r.values[i] = normalizeForField(*fields_[size_t(i)], values[i]);
    for (const auto& f : fields_)
        if (f->Required() && r.values[f->Index()].isNull())
            refuse(this, QStringLiteral("o campo '%1' deve ter um valor.").arg(f->FieldName()));
    // Storage, numbering and the change count are touched after the checks, so a refused record
    // leaves no trace in them.
    r.seq = d->nextSeq++;
    r.state = logChanges_ ? RowState::Inserted : RowState::Unmodified;
    if (logChanges_) ++changeCount_;
    d->rows.push_back(std::move(r));
    const int id = int(d->rows.size()) - 1;
    d->hashAdd(id);
    if (d->passes(id)) d->cur = d->insertIntoView(id);
    d->bof = d->eof = d->view.empty();
    notifyLayout();
    notifyCurrent();
}

// --- active record for Field ---------------------------------------------------------------
const QVariant& ClientDataSet::activeValue(int field) const {
    static const QVariant null;
    checkActive();
    // Read through at(): the rows share their lists with the packets they came from (the
    // item cache), and a non-const subscript would copy a whole row on its first read.
    if (d->overrideRow == kBufferRow) return d->buf.at(field);
    if (d->overrideRow >= 0) return d->rows[size_t(d->overrideRow)].values.at(field);
    if (state_ == dsEdit || state_ == dsInsert) return d->buf.at(field);
    const int id = d->currentId();
    return id < 0 ? null : d->rows[size_t(id)].values.at(field);
}

QVariant ClientDataSet::oldValue(int field) const {
    checkActive();
    // A pending insert has no earlier values.
    if (state_ == dsInsert) return QVariant();
    if (state_ == dsEdit) return d->rows[size_t(d->editRow)].values.at(field);
    return activeValue(field);
}

void ClientDataSet::setActiveValue(Field& field, QVariant value) {
    checkActive();
    if (state_ != dsEdit && state_ != dsInsert)
        refuse(this, QStringLiteral("o campo '%1' só pode ser alterado em edição ou inserção.")
                         .arg(field.FieldName()));
    // Writing detaches the buffer from the stored row's shared list. The value is stored as given,
    // with no normalizing here.
    d->buf[field.Index()] = std::move(value);
    modified_ = true;
    // Runs after the buffer is written, so the handler reads the new value.
    if (field.OnChange) field.OnChange(field);
    notifyRecord(&field);
}

}  // namespace af
