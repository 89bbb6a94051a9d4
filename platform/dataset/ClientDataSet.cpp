/*
 * Keeps the schema, cursor, order, filter and open or closed state of an in-memory table, and
 * serves its rows to grids. Rows are addressed by id; d->view lists the ids of the visible rows in
 * the current order, and d->cur is a position in that view, -1 when there is no current row.
 * Cursor moves and order or filter switches on an open table first call checkBrowseMode to end a
 * pending edit, then change the view or cursor, notify the attached sources and last fire the
 * After event. Fields can be added or removed only while closed, because row values, order keys
 * and the bound filter refer to them by position.
 */
#include "platform/dataset/ClientDataSet.h"

#include "platform/dataset/DataSetImpl.h"
#include "platform/dataset/DataSource.h"
#include "platform/packet/ScopeGuard.h"

namespace af {

namespace dsinternal {

QString dsName(const QObject* o) {
    return o->objectName().isEmpty() ? QStringLiteral("ClientDataSet") : o->objectName();
}

// Throws on each call, and callers rely on that to stop: FieldByName has no return after it.
void refuse(const QObject* ds, const QString& what) {
    throw DataSetError(dsName(ds) + QStringLiteral(": ") + what);
}

}  // namespace dsinternal

// ---------------------------------------------------------------------------------------
ClientDataSet::ClientDataSet(QObject* parent) : QObject(parent), d(std::make_unique<Impl>()) {}

ClientDataSet::~ClientDataSet() {
    // A source may outlive the dataset, so its back pointer is cleared here; a source destroyed
    // earlier shows up as a null QPointer and is skipped.
    for (auto& s : sources_)
        if (s) s->ds_ = nullptr;
}

void ClientDataSet::checkActive() const {
    if (state_ == dsInactive)
        refuse(this, QStringLiteral("operação não permitida com o conjunto de dados fechado."));
}

// --- fields ----------------------------------------------------------------------------
Field& ClientDataSet::addField(const QString& name, FieldType type, int size, bool required) {
    if (state_ != dsInactive)
        refuse(this,
               QStringLiteral("não é possível definir o campo '%1' com o conjunto de dados aberto.")
                   .arg(name));
    if (name.trimmed().isEmpty()) refuse(this, QStringLiteral("campo sem nome."));
    // The lookup ignores case, so after "Codigo" a field named "CODIGO" is refused as a duplicate.
    if (fieldIndex(name) >= 0)
        refuse(this, QStringLiteral("campo '%1' definido duas vezes.").arg(name));
    if (size < 0) refuse(this, QStringLiteral("tamanho inválido para o campo '%1'.").arg(name));
    // The size is kept for text types only and stored as 0 for the others. FieldCount() is read
    // before the push, so it is the new field's own position.
    fields_.push_back(std::unique_ptr<Field>(new Field(
        this, FieldDef{name, type, isTextType(type) ? size : 0, required}, FieldCount())));
    d->dropHashIndexes();
    // The name table is not updated here; the next fieldIndex call rebuilds it.
    d->namesDirty = true;
    return *fields_.back();
}

// Fields are added one at a time: when a definition is refused, the ones before it stay added.
void ClientDataSet::addFields(const QList<FieldDef>& defs) {
    for (const FieldDef& d : defs) addField(d.name, d.type, d.size, d.required);
}

QList<FieldDef> ClientDataSet::FieldDefs() const {
    QList<FieldDef> out;
    out.reserve(FieldCount());
    for (const auto& f : fields_) out.append(f->def());
    return out;
}

void ClientDataSet::clearFields() {
    if (state_ != dsInactive)
        refuse(this,
               QStringLiteral("não é possível remover campos com o conjunto de dados aberto."));
    for (auto& f : fields_) {
        // The object is marked detached and moved to retired_ instead of being destroyed, so a
        // Field reference a caller still holds does not dangle.
        f->attached_ = false;
        retired_.push_back(std::move(f));
    }
    fields_.clear();
    d->dropHashIndexes();
    d->namesDirty = true;
}

Field& ClientDataSet::Fields(int index) const {
    if (index < 0 || index >= FieldCount())
        refuse(this, QStringLiteral("índice de campo %1 fora do intervalo.").arg(index));
    return *fields_[size_t(index)];
}

int ClientDataSet::fieldIndex(QStringView name) const {
    if (d->namesDirty) {
        // Screens ask for fields by name all the time: an open-addressing table of the
        // case-folded name hashes answers in one or two probes.
        d->nameHashes.clear();
        for (const auto& f : fields_) d->nameHashes.push_back(hashText(f->FieldName(), true));
        // A power of two lets the mask replace a modulo, and at least twice the field count leaves
        // empty slots, which is what ends the probe loops. Ten fields need 20, so capacity goes 8,
        // 16, 32.
        size_t capacity = 8;
        while (capacity < 2 * fields_.size()) capacity *= 2;
        d->nameSlots.assign(capacity, -1);
        for (int i = 0; i < FieldCount(); ++i) {
            size_t slot = size_t(d->nameHashes[size_t(i)]) & (capacity - 1);
            while (d->nameSlots[slot] >= 0) slot = (slot + 1) & (capacity - 1);
            d->nameSlots[slot] = i;  // in field order: of two names equal but for case, the first
        }
        // Remembered answers are indexes into the former field list and must go together with the
        // old table.
        d->nameMemo.fill({});
        d->namesDirty = false;
    }
    // Screens ask for the same names (literals, constants) over and over: a few answers
    // are remembered by where the asked text lies, and taken only when that text still
    // reads exactly as the field's name (then the answer is the same: the first field
    // whose name equals it without regard to case).
    auto& memo = d->nameMemo[(quintptr(name.data()) >> 4) % d->nameMemo.size()];
    if (memo.data == name.data() && memo.size == name.size() && memo.index >= 0 &&
        name == fields_[size_t(memo.index)]->FieldName())
        return memo.index;
    const QStringView n = name.trimmed();
    const quint64 h = hashText(n, true);
    const size_t mask = d->nameSlots.size() - 1;
    for (size_t slot = size_t(h) & mask; d->nameSlots[slot] >= 0; slot = (slot + 1) & mask) {
        const int i = d->nameSlots[slot];
        // The hash only filters candidates; the text comparison below decides, since two different
        // names may share a hash.
        if (d->nameHashes[size_t(i)] != h) continue;
        const QString& fieldName = fields_[size_t(i)]->FieldName();
        // Names are mostly written as declared: the exact compare is a memcmp.
        if (n == fieldName || n.compare(fieldName, Qt::CaseInsensitive) == 0) {
            memo = {name.data(), name.size(), i};
            return i;
        }
    }
    return -1;
}

Field* ClientDataSet::FindField(QStringView name) const {
    const int i = fieldIndex(name);
    return i < 0 ? nullptr : fields_[size_t(i)].get();
}

Field& ClientDataSet::FieldByName(QStringView name) const {
    if (Field* f = FindField(name)) return *f;
    refuse(this, QStringLiteral("campo '%1' não encontrado.").arg(name.toString()));
}

// Turns "A; ;B" into the positions of A and B: blank parts are skipped, an unknown name throws
// through FieldByName, and a list with no names at all is refused.
std::vector<int> ClientDataSet::fieldList(const QString& names) const {
    std::vector<int> out;
    for (const QString& part : names.split(QLatin1Char(';'))) {
        const QString n = part.trimmed();
        if (n.isEmpty()) continue;
        out.push_back(FieldByName(n).Index());
    }
    if (out.empty()) refuse(this, QStringLiteral("lista de campos vazia."));
    return out;
}

// --- notifications -----------------------------------------------------------------------
void ClientDataSet::notifyState() {
    // Notifications are dropped, not queued, while controls are disabled; EnableControls makes up
    // for them with one refresh.
    if (disableCount_ > 0) return;
    // The loop runs over a copy because a receiver may attach or detach a source, which would
    // invalidate iterators into sources_. The QPointer test covers a source destroyed during the
    // loop.
    for (auto s : std::vector<QPointer<DataSource>>(sources_))
        if (s) s->notifyState();
}
void ClientDataSet::notifyLayout() {
    if (disableCount_ > 0) return;
    for (auto s : std::vector<QPointer<DataSource>>(sources_))
        if (s) s->notifyLayout();
}
void ClientDataSet::notifyCurrent() {
    if (disableCount_ > 0) return;
    const int row = DisplayCurrentRow();
    for (auto s : std::vector<QPointer<DataSource>>(sources_))
        if (s) s->notifyCurrent(row);
}
void ClientDataSet::notifyRecord(Field* field) {
    if (disableCount_ > 0) return;
    const int row = DisplayCurrentRow();
    for (auto s : std::vector<QPointer<DataSource>>(sources_))
        if (s) s->notifyRecord(row, field);
}

void ClientDataSet::attachSource(DataSource* source) {
    sources_.emplace_back(source);
}
void ClientDataSet::detachSource(DataSource* source) {
    // Entries whose source is already destroyed are swept out as well.
    std::erase_if(sources_, [source](const QPointer<DataSource>& p) { return !p || p == source; });
}

void ClientDataSet::DisableControls() {
    // Only the outermost call records the state, so nested calls do not hide a change made since
    // the first one.
    if (disableCount_++ == 0) d->stateAtDisable = state_;
}

void ClientDataSet::EnableControls() {
    // A surplus call is ignored, which keeps the depth from going negative and upsetting the next
    // DisableControls.
    if (disableCount_ == 0) return;
    if (--disableCount_ > 0) return;
    notifyLayout();
    if (state_ != d->stateAtDisable) notifyState();
    notifyCurrent();
}

// --- order and filter ---------------------------------------------------------------------
std::vector<OrderKeyDef> ClientDataSet::orderFor(const QList<FieldDef>& defs) const {
    // A named index takes precedence over indexFieldNames_; with neither set the key list comes
    // back empty, meaning natural order. Nothing in the dataset changes here, so callers can
    // resolve the keys before committing to a switch.
    QString fields;
    IndexOptions opts;
    if (!indexName_.isEmpty()) {
        for (const IndexDef& ix : indexDefs_)
            if (ix.name.compare(indexName_, Qt::CaseInsensitive) == 0) {
                fields = ix.fields;
                opts = ix.options;
            }
    } else {
        fields = indexFieldNames_;
    }
    std::vector<OrderKeyDef> out;
    for (const QString& part : fields.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString n = part.trimmed();
        int idx = -1;
        for (int i = 0; i < defs.size(); ++i)
            if (defs[i].name.compare(n, Qt::CaseInsensitive) == 0) idx = i;
        if (idx < 0)
            refuse(this, QStringLiteral("campo '%1' da ordem '%2' não encontrado.")
                             .arg(n, indexName_.isEmpty() ? fields : indexName_));
        // The options belong to the whole index: "A;B" with ixDescending sorts both fields
        // downwards.
        out.push_back(
            OrderKeyDef{idx, defs[idx].type, opts.has(ixDescending), opts.has(ixCaseInsensitive)});
    }
    return out;
}

void ClientDataSet::applyOrder(const std::vector<OrderKeyDef>& keys) {
    // Only stores the keys; on an open table the rows take the new order when reshape() rebuilds
    // the view.
    d->order.clear();
    for (const auto& k : keys)
        d->order.push_back(OrderKey{k.field, k.type, k.descending, k.caseInsensitive});
}

// Rebuilds the view after an order or filter switch, keeping the current row when it
// stays visible; otherwise the first visible row becomes current (AfterScroll).
void ClientDataSet::reshape() {
    // The current row is remembered by id because its position changes: if the row with id 7 goes
    // from position 4 to 1, cur becomes 1 and AfterScroll does not fire.
    const int id = d->currentId();
    d->rebuildView();
    int pos = id >= 0 ? d->findPos(id) : -1;
    const bool moved = pos < 0;
    if (pos < 0) pos = d->view.empty() ? -1 : 0;
    d->cur = pos;
    d->bof = d->eof = d->view.empty();
    notifyLayout();
    notifyCurrent();
    if (moved) fire(AfterScroll, *this);
}

void ClientDataSet::AddIndex(const QString& name, const QString& fields, IndexOptions options) {
    if (name.trimmed().isEmpty()) refuse(this, QStringLiteral("índice sem nome."));
    for (const IndexDef& ix : indexDefs_)
        if (ix.name.compare(name, Qt::CaseInsensitive) == 0)
            refuse(this, QStringLiteral("índice '%1' definido duas vezes.").arg(name));
    if (fields.split(QLatin1Char(';'), Qt::SkipEmptyParts).isEmpty())
        refuse(this, QStringLiteral("índice '%1' sem campos.").arg(name));
    // With no fields defined yet the names go unchecked here, and orderFor reports a bad one when
    // the index is put to use.
    if (FieldCount() > 0) (void)fieldList(fields);  // names checked now when fields exist
    indexDefs_.append(IndexDef{name, fields, options});
}

void ClientDataSet::DeleteIndex(const QString& name) {
    for (int i = 0; i < indexDefs_.size(); ++i)
        if (indexDefs_[i].name.compare(name, Qt::CaseInsensitive) == 0) {
            // The index in use is switched off before its definition is removed, so indexName_
            // does not name a missing index. If ending a pending edit throws here, the definition
            // stays.
            if (indexName_.compare(name, Qt::CaseInsensitive) == 0) setIndexName(QString());
            indexDefs_.removeAt(i);
            return;
        }
    refuse(this, QStringLiteral("índice '%1' não encontrado.").arg(name));
}

void ClientDataSet::setIndexName(const QString& name) {
    QString found;
    if (!name.isEmpty()) {
        for (const IndexDef& ix : indexDefs_)
            if (ix.name.compare(name, Qt::CaseInsensitive) == 0) found = ix.name;
        // Refused before anything changes. On success the name is stored as declared in AddIndex,
        // whatever case the caller used.
        if (found.isEmpty()) refuse(this, QStringLiteral("índice '%1' não encontrado.").arg(name));
    }
    // Posting a pending edit may throw, so it comes before the names change.
    if (Active()) checkBrowseMode();
    const QString oldName = indexName_, oldFields = indexFieldNames_;
    indexName_ = found;
    indexFieldNames_.clear();
    // On a closed dataset only the choice is recorded; CreateDataSet resolves it to keys.
    if (!Active()) return;
    std::vector<OrderKeyDef> keys;
    try {
        keys = orderFor(FieldDefs());
    } catch (...) {
        indexName_ = oldName;  // the switch did not happen
        indexFieldNames_ = oldFields;
        throw;
    }
    applyOrder(keys);
    reshape();
}

void ClientDataSet::setIndexFieldNames(const QString& fields) {
    if (Active()) {
        checkBrowseMode();
        // Unknown names are refused here, before the two order members change, so the old order
        // stays in force.
        if (!fields.trimmed().isEmpty()) (void)fieldList(fields);
    }
    indexName_.clear();
    indexFieldNames_ = fields;
    if (!Active()) return;
    applyOrder(orderFor(FieldDefs()));
    reshape();
}

void ClientDataSet::setFilter(const QString& text) {
    // Parsing, binding and ending the pending edit can all throw, so they work on a local copy and
    // the members are assigned only afterwards.
    FilterExpr f = FilterExpr::parse(text);
    if (Active() && filtered_) {
        f.bind(FieldDefs());
        checkBrowseMode();
        filter_ = f;
        d->boundFilter = f;
        reshape();
        return;
    }
    // Here the syntax has been checked but not the field names; those are checked when the filter
    // is bound, in setFiltered or CreateDataSet.
    filter_ = f;
}

void ClientDataSet::setFiltered(bool on) {
    if (on == filtered_) return;
    if (Active()) {
        FilterExpr f = filter_;
        // Binding precedes the switch, so a filter naming an unknown field throws with filtered_
        // unchanged.
        if (on && !f.isEmpty()) f.bind(FieldDefs());
        checkBrowseMode();
        filtered_ = on;
        d->boundFilter = on ? f : FilterExpr();
        reshape();
        return;
    }
    filtered_ = on;
}

// --- open / close ----------------------------------------------------------------------
void ClientDataSet::CreateDataSet() {
    if (fields_.empty())
        refuse(this, QStringLiteral("não há definições de campos para criar o conjunto de dados."));
    // The filter and order are resolved and BeforeOpen is fired before the storage is touched, so
    // a bad field name or an abort leaves the dataset as it was.
    const QList<FieldDef> defs = FieldDefs();
    FilterExpr f = filtered_ ? filter_ : FilterExpr();
    if (!f.isEmpty()) f.bind(defs);
    const auto keys = orderFor(defs);
    fire(BeforeOpen, *this);
    // Also reached on a table that is already open: its pending edit, rows and change log are
    // dropped.
    discardEdit();
    d->resetStorage();
    d->boundFilter = f;
    applyOrder(keys);
    changeCount_ = 0;
    const bool wasActive = Active();
    state_ = dsBrowse;
    if (!wasActive) notifyState();
    notifyLayout();
    notifyCurrent();
    fire(AfterOpen, *this);
    fire(AfterScroll, *this);
}

void ClientDataSet::Open() {
    // Does nothing on an open table, whereas CreateDataSet would empty it.
    if (Active()) return;
    CreateDataSet();
}

void ClientDataSet::Close() {
    if (!Active()) return;
    // Fired while the rows still exist, so an abort leaves the table open and intact.
    fire(BeforeClose, *this);
    discardEdit();
    d->resetStorage();
    d->boundFilter = FilterExpr();
    changeCount_ = 0;
    // Set before the notifications, so a source that reads back already finds a closed dataset
    // with no rows.
    state_ = dsInactive;
    notifyState();
    notifyLayout();
    fire(AfterClose, *this);
}

void ClientDataSet::setActive(bool active) {
    if (active)
        Open();
    else
        Close();
}

// Leaves edit/insert without events (Close, loads).
void ClientDataSet::discardEdit() {
    d->buf.clear();
    d->editRow = -1;
    d->insertPos = -1;
    modified_ = false;
    // Changed only from edit or insert, so a closed dataset stays closed.
    if (state_ == dsEdit || state_ == dsInsert) state_ = dsBrowse;
}

// Callers run this before changing anything, since Post can throw from BeforePost. An insert in
// which nothing was modified is cancelled and leaves no row behind.
void ClientDataSet::checkBrowseMode() {
    checkActive();
    if (state_ == dsEdit || state_ == dsInsert) {
        if (modified_)
            Post();
        else
            Cancel();
    }
}

// --- cursor ------------------------------------------------------------------------------
void ClientDataSet::First() {
    checkBrowseMode();
    fire(BeforeScroll, *this);
    // The events fire even when the cursor already stands on the first row, unlike MoveBy, which
    // compares positions.
    d->cur = d->view.empty() ? -1 : 0;
    d->bof = true;
    d->eof = d->view.empty();
    notifyCurrent();
    fire(AfterScroll, *this);
}

void ClientDataSet::Last() {
    checkBrowseMode();
    fire(BeforeScroll, *this);
    d->cur = int(d->view.size()) - 1;
    d->eof = true;
    d->bof = d->view.empty();
    notifyCurrent();
    fire(AfterScroll, *this);
}

void ClientDataSet::Next() {
    MoveBy(1);
}
void ClientDataSet::Prior() {
    MoveBy(-1);
}

int ClientDataSet::MoveBy(int distance) {
    checkBrowseMode();
    fire(BeforeScroll, *this);
    const int n = int(d->view.size());
    if (n == 0) {
        // An empty table has fired BeforeScroll by now, but sends no notification and no
        // AfterScroll.
        d->bof = d->eof = true;
        return 0;
    }
    d->bof = d->eof = false;
    // Computed in 64 bits so a very large distance cannot overflow before it is clamped. With 5
    // rows and cur 3, MoveBy(4) aims at 7, lands on 4, sets eof and returns 1.
    qint64 target = qint64(d->cur) + distance;
    if (target < 0) {
        target = 0;
        d->bof = true;
    } else if (target >= n) {
        target = n - 1;
        d->eof = true;
    }
    const int moved = int(target) - d->cur;
    d->cur = int(target);
    // Next on the last row moves nothing but has set eof, while arriving on the last row leaves
    // eof false. A loop that runs until Eof() therefore still handles the last row.
    if (moved != 0) {
        notifyCurrent();
        fire(AfterScroll, *this);
    }
    return moved;
}

bool ClientDataSet::Eof() const {
    // The view holds posted rows only, so both Eof and Bof are true while the first row of an
    // empty table is being inserted.
    return !Active() || d->view.empty() || d->eof;
}
bool ClientDataSet::Bof() const {
    return !Active() || d->view.empty() || d->bof;
}

int ClientDataSet::RecNo() const {
    if (!Active()) return 0;
    // Inserting before the third row has insertPos 2 and reports 3. Otherwise an empty table, with
    // cur -1, gives 0.
    if (state_ == dsInsert) return d->insertPos + 1;
    return d->cur + 1;
}

void ClientDataSet::setRecNo(int recNo) {
    checkBrowseMode();
    if (d->view.empty()) return;
    fire(BeforeScroll, *this);
    // Out-of-range numbers are clamped: with 5 rows, 0 goes to the first and 99 to the fifth.
    d->cur = std::clamp(recNo, 1, int(d->view.size())) - 1;
    d->bof = d->eof = false;
    notifyCurrent();
    fire(AfterScroll, *this);
}

int ClientDataSet::RecordCount() const {
    return Active() ? int(d->view.size()) : 0;
}
bool ClientDataSet::IsEmpty() const {
    return RecordCount() == 0 && state_ != dsInsert;
}

Bookmark ClientDataSet::GetBookmark() const {
    // Holds the row id, not the position, so the bookmark still finds its row after a change of
    // order.
    const int id = Active() ? d->currentId() : -1;
    if (id < 0) return {};
    return Bookmark{d->generation, id};
}

bool ClientDataSet::BookmarkValid(const Bookmark& b) const {
    // The generation is compared first, because the same id in another load may be a different
    // row. The last test rejects a live row that the filter hides.
    return Active() && b.generation == d->generation && b.row >= 0 &&
           b.row < qint64(d->rows.size()) && d->rows[size_t(b.row)].live &&
           d->findPos(int(b.row)) >= 0;
}

void ClientDataSet::GotoBookmark(const Bookmark& b) {
    checkBrowseMode();
    // Tested after the pending edit has ended, since posting or cancelling can itself remove the
    // row from the view.
    if (!BookmarkValid(b))
        refuse(this, QStringLiteral("marcador inválido: o registro não existe mais."));
    fire(BeforeScroll, *this);
    d->cur = d->findPos(int(b.row));
    d->bof = d->eof = false;
    notifyCurrent();
    fire(AfterScroll, *this);
}

// --- for grids -----------------------------------------------------------------------------
int ClientDataSet::DisplayRowCount() const {
    if (!Active()) return 0;
    return int(d->view.size()) + (state_ == dsInsert ? 1 : 0);
}

int ClientDataSet::DisplayCurrentRow() const {
    if (!Active()) return -1;
    if (state_ == dsInsert) return d->insertPos;
    return d->cur;
}

// Maps a grid row to a row id, or to kBufferRow for the row being edited. With view 7, 8, 9 and
// insertPos 1, rows 0 to 3 give 7, the buffer, 8 and 9: rows after the pending one shift by one.
int ClientDataSet::displayRowId(int row) const {
    if (row < 0 || row >= DisplayRowCount()) return kNoRow;
    if (state_ == dsInsert) {
        if (row == d->insertPos) return kBufferRow;
        return d->view[size_t(row > d->insertPos ? row - 1 : row)];
    }
    const int id = d->view[size_t(row)];
    // The edited row is read from the buffer, so grids show its values before they are posted.
    return state_ == dsEdit && id == d->editRow ? kBufferRow : id;
}

QVariant ClientDataSet::DisplayValue(int row, int fieldIndex) const {
    const int id = displayRowId(row);
    if (id == kNoRow || fieldIndex < 0 || fieldIndex >= FieldCount()) return QVariant();
    return id == kBufferRow ? d->buf.at(fieldIndex) : d->rows[size_t(id)].values.at(fieldIndex);
}

QString ClientDataSet::DisplayTextAt(int row, int fieldIndex, bool displayText) {
    const int id = displayRowId(row);
    if (id == kNoRow || fieldIndex < 0 || fieldIndex >= FieldCount()) return QString();
    // While the text is produced, overrideRow makes this row the active record without moving the
    // cursor. The former value is put back on exit, so a nested call returns to the outer call's
    // row.
    const auto restore =
        onExit([this, saved = std::exchange(d->overrideRow, id)] { d->overrideRow = saved; });
    Field& f = *fields_[size_t(fieldIndex)];
    return displayText ? f.DisplayText() : f.Text();
}

QString fieldText(const ClientDataSet& ds, QStringView name) {
    // IsEmpty() is false during an insert, so the pending row's text is returned even when no row
    // has been posted.
    if (!ds.Active() || ds.IsEmpty()) return {};
    const Field* f = ds.FindField(name);
    return f ? f->AsString() : QString();
}

}  // namespace af
