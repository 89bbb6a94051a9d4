#include "platform/dataset/ClientDataSet.h"

#include "platform/dataset/DataSource.h"
#include "platform/dataset/DataSetInternal.h"
#include "platform/packet/Variant.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <bit>
#include <numeric>
#include <utility>

namespace af {

using namespace dsinternal;

namespace {

// One stored row. Rows are never moved inside the storage vector while a load lives, so
// their index is their identity (bookmarks, hash indexes, the view all hold it).
struct Row {
    QVariantList values;
    QVariantList original;  // values before the first logged change (Modified / Deleted)
    double seq = 0;         // natural order (load / append order; Insert takes a midpoint)
    RowState state = RowState::Unmodified;
    bool live = true;  // false: deleted (then in the log as Deleted, or gone)
};

struct OrderKey {
    int field;
    FieldType type;
    bool descending;
    bool caseInsensitive;
};

// Multimap from a key hash to row ids, open addressing with linear probing and
// backward-shift removal: a probe reads a few adjacent slots instead of chasing list
// nodes scattered over the heap. A slot keeps the upper half of the hash as a tag (rows
// found are compared value by value anyway), so it takes 8 bytes and the table of a
// mark table of 50,000 rows stays within half a megabyte.
class RowHashTable {
public:
    void reserve(size_t n) {
        size_t want = 16;
        while (3 * want < 4 * n) want *= 2;
        if (want > slots_.size()) rehash(want);
    }
    void insert(quint64 hash, int row) {
        if (4 * (size_ + 1) > 3 * slots_.size()) rehash(slots_.empty() ? 16 : 2 * slots_.size());
        const quint32 t = tagOf(hash);
        size_t i = home(t);
        while (slots_[i].row >= 0) i = (i + 1) & mask_;
        slots_[i] = {t, row};
        ++size_;
    }
    void erase(quint64 hash, int row) {
        if (slots_.empty()) return;
        const quint32 t = tagOf(hash);
        size_t i = home(t);
        while (slots_[i].row >= 0 && !(slots_[i].tag == t && slots_[i].row == row)) i = (i + 1) & mask_;
        if (slots_[i].row < 0) return;
        // Pull later slots of the run back over the hole unless that would put them
        // before their home slot.
        for (size_t j = (i + 1) & mask_; slots_[j].row >= 0; j = (j + 1) & mask_) {
            const size_t h = home(slots_[j].tag);
            if (((j - h) & mask_) >= ((j - i) & mask_)) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i].row = -1;
        --size_;
    }
    // Calls f(row) for every row stored under `hash` (and, rarely, under another hash
    // with the same tag).
    template <typename F>
    void forEach(quint64 hash, F&& f) const {
        if (slots_.empty()) return;
        const quint32 t = tagOf(hash);
        for (size_t i = home(t); slots_[i].row >= 0; i = (i + 1) & mask_)
            if (slots_[i].tag == t) f(slots_[i].row);
    }

private:
    struct Slot {
        quint32 tag = 0;
        qint32 row = -1;
    };
    static quint32 tagOf(quint64 hash) { return quint32(hash >> 32) ^ quint32(hash); }
    size_t home(quint32 tag) const { return size_t((quint64(tag) * 0x9e3779b97f4a7c15ull) >> shift_); }
    void rehash(size_t capacity) {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
        shift_ = 64 - unsigned(std::countr_zero(capacity));
        size_ = 0;
        for (const Slot& s : old)
            if (s.row >= 0) {
                size_t i = home(s.tag);
                while (slots_[i].row >= 0) i = (i + 1) & mask_;
                slots_[i] = s;
                ++size_;
            }
    }
    std::vector<Slot> slots_;
    size_t size_ = 0;
    size_t mask_ = 0;
    unsigned shift_ = 64;
};

// Hash index of one located field list.
struct HashIndex {
    std::vector<int> fields;
    std::vector<FieldType> types;
    bool caseInsensitive = false;
    bool built = false;
    RowHashTable map;

    quint64 keyOf(const QVariantList& values) const {
        quint64 h = 0x9e3779b97f4a7c15ull;
        for (size_t i = 0; i < fields.size(); ++i)
            h = hashMix(h, hashValue(values[fields[i]], types[i], caseInsensitive));
        return h;
    }
    quint64 probeKey(const QVariantList& probe) const {
        quint64 h = 0x9e3779b97f4a7c15ull;
        for (size_t i = 0; i < fields.size(); ++i)
            h = hashMix(h, hashValue(probe[int(i)], types[i], caseInsensitive));
        return h;
    }
    void add(int row, const QVariantList& values) { map.insert(keyOf(values), row); }
    void remove(int row, const QVariantList& values) { map.erase(keyOf(values), row); }
    bool touches(const QVariantList& a, const QVariantList& b) const {
        for (int f : fields)
            if (!sameValue(a[f], b[f])) return true;
        return false;
    }
};

// The last search key hashed, with the list it came from. A screen looks one key up in
// several tables in a row (an item in the approved and in the rejected marks): the same
// list, fields of the same kinds and the same case option hash alike, so the second
// look-up reuses the hash. The list is held, so its storage cannot be freed and reused
// for other values while it is remembered.
struct LastProbe {
    QVariantList values;
    std::vector<FieldType> types;
    bool caseInsensitive = false;
    quint64 hash = 0;

    void remember(const QVariantList& v, const std::vector<FieldType>& t, bool ci, quint64 h) {
        values = v;
        if (types != t) types = t;  // in place: no allocation for the same number of fields
        caseInsensitive = ci;
        hash = h;
    }
    bool sameAs(const QVariantList& v, const std::vector<FieldType>& t, bool ci) const {
        return !values.isEmpty() && v.constData() == values.constData() && v.size() == values.size() &&
               ci == caseInsensitive && t == types;
    }
};
thread_local LastProbe lastProbe;

}  // namespace

struct ClientDataSet::Impl {
    std::vector<Row> rows;
    std::vector<int> view;  // live rows passing the filter, in the current order
    int cur = -1;           // position in view
    bool bof = true, eof = true;
    quint64 generation = 1;
    double nextSeq = 0;

    QVariantList buf;       // edit buffer
    int editRow = -1;       // row being edited (dsEdit)
    int insertPos = -1;     // display position of the pending row (dsInsert)
    double insertSeq = 0;

    std::vector<OrderKey> order;
    FilterExpr boundFilter;  // the filter bound to the current fields, when filtered

    QHash<QString, std::shared_ptr<HashIndex>> hashIndexes;
    // The index of the last located field list: a screen locates on the same list row
    // after row, and this spares building and hashing the map key each time.
    QString lastFields;
    bool lastCi = false;
    std::shared_ptr<HashIndex> lastIndex;

    // Case-folded hashes of the field names, for fieldIndex; rebuilt when fields change.
    std::vector<quint64> nameHashes;
    std::vector<int> nameSlots;  // field indexes by name hash, -1 empty
    struct NameMemo {
        const QChar* data = nullptr;
        qsizetype size = 0;
        int index = -1;
    };
    std::array<NameMemo, 16> nameMemo;
    bool namesDirty = true;

    int overrideRow = -1;  // DisplayTextAt: row made active for a moment (-2: buffer)
    DataSetState stateAtDisable = dsInactive;

    bool less(int a, int b) const {
        const Row& x = rows[size_t(a)];
        const Row& y = rows[size_t(b)];
        for (const OrderKey& k : order) {
            int c = compareValues(x.values[k.field], y.values[k.field], k.type, k.caseInsensitive);
            if (c != 0) return k.descending ? c > 0 : c < 0;
        }
        return x.seq < y.seq;
    }
    bool passes(int id) const {
        return boundFilter.isEmpty() || boundFilter.matches(rows[size_t(id)].values);
    }
    void rebuildView() {
        view.clear();
        view.reserve(rows.size());
        for (int i = 0; i < int(rows.size()); ++i)
            if (rows[size_t(i)].live && passes(i)) view.push_back(i);
        // Packets mostly arrive in the order asked for (the server sorts them): one pass
        // on the values tells, before any sort key is pulled out.
        if (std::is_sorted(view.begin(), view.end(), [this](int a, int b) { return less(a, b); })) return;
        // The same order as less(), on keys pulled out of the rows once.
        const size_t nk = order.size();
        std::vector<SortKey> keys;
        keys.reserve(view.size() * nk);
        for (int id : view)
            for (const OrderKey& k : order) keys.push_back(sortKeyOf(rows[size_t(id)].values[k.field], k.type));
        std::vector<int> pos(view.size());
        std::iota(pos.begin(), pos.end(), 0);
        auto cmp = [&](int a, int b) {
            const SortKey* x = keys.data() + size_t(a) * nk;
            const SortKey* y = keys.data() + size_t(b) * nk;
            for (size_t i = 0; i < nk; ++i) {
                const OrderKey& k = order[i];
                const int c = compareKeys(x[i], y[i], k.type, k.caseInsensitive);
                if (c != 0) return k.descending ? c > 0 : c < 0;
            }
            return rows[size_t(view[size_t(a)])].seq < rows[size_t(view[size_t(b)])].seq;
        };
        std::sort(pos.begin(), pos.end(), cmp);
        std::vector<int> sorted;
        sorted.reserve(view.size());
        for (int p : pos) sorted.push_back(view[size_t(p)]);
        view = std::move(sorted);
    }
    int findPos(int id) const {
        // Tables only appended to (mark tables) keep each row at its own place: no search
        // through tens of thousands of rows scattered in memory.
        if (size_t(id) < view.size() && view[size_t(id)] == id) return id;
        auto it = std::lower_bound(view.begin(), view.end(), id,
                                   [this](int a, int b) { return less(a, b); });
        if (it != view.end() && *it == id) return int(it - view.begin());
        return -1;
    }
    int insertIntoView(int id) {
        auto it = std::lower_bound(view.begin(), view.end(), id,
                                   [this](int a, int b) { return less(a, b); });
        const auto at = view.insert(it, id);  // may reallocate: take begin() afterwards
        return int(at - view.begin());
    }
    int currentId() const { return cur >= 0 && cur < int(view.size()) ? view[size_t(cur)] : -1; }

    void dropHashIndexes() {
        hashIndexes.clear();
        lastIndex.reset();
        lastFields.clear();
    }
    void hashAdd(int id) {
        for (const auto& h : std::as_const(hashIndexes))
            if (h->built) h->add(id, rows[size_t(id)].values);
    }
    void hashRemove(int id) {
        for (const auto& h : std::as_const(hashIndexes))
            if (h->built) h->remove(id, rows[size_t(id)].values);
    }
    void resetStorage() {
        rows.clear();
        view.clear();
        cur = -1;
        bof = eof = true;
        ++generation;
        nextSeq = 0;
        dropHashIndexes();
    }
    // Gives every row a whole sequence number again, keeping the natural order.
    void renumber() {
        std::vector<int> ids(rows.size());
        std::iota(ids.begin(), ids.end(), 0);
        std::sort(ids.begin(), ids.end(),
                  [this](int a, int b) { return rows[size_t(a)].seq < rows[size_t(b)].seq; });
        double s = 0;
        for (int id : ids) rows[size_t(id)].seq = s++;
        nextSeq = s;
    }
};

namespace {

// A search value already of the kind the field stores, which searchValue (and the fixed
// text trim) would hand back unchanged.
bool storedKind(FieldType type, const QVariant& v) {
    if (isNullVariant(v)) return false;
    const int id = variantTypeId(v);
    switch (type) {
        case FieldType::Text:
        case FieldType::Memo: return id == QMetaType::QString;
        case FieldType::FixedText: {
            if (id != QMetaType::QString) return false;
            const QString& s = *static_cast<const QString*>(v.constData());
            return s.isEmpty() || !s.back().isSpace();
        }
        case FieldType::DateTime: return id == QMetaType::QDateTime;
        case FieldType::Integer: return id == QMetaType::LongLong;
        case FieldType::Float: return id == QMetaType::Double;
        case FieldType::Boolean: return false;
    }
    return false;
}

QString dsName(const QObject* o) {
    return o->objectName().isEmpty() ? QStringLiteral("ClientDataSet") : o->objectName();
}

void fire(const ClientDataSet::DataSetEvent& e, ClientDataSet& ds) {
    if (e) e(ds);
}

// Undoes a half-begun insert when OnNewRecord or AfterInsert setup fails.
class InsertUndo {
public:
    explicit InsertUndo(std::function<void()> undo) : undo_(std::move(undo)) {}
    ~InsertUndo() {
        if (undo_) undo_();
    }
    void dismiss() { undo_ = nullptr; }
    InsertUndo(const InsertUndo&) = delete;
    InsertUndo& operator=(const InsertUndo&) = delete;

private:
    std::function<void()> undo_;
};

}  // namespace

// ---------------------------------------------------------------------------------------
ClientDataSet::ClientDataSet(QObject* parent) : QObject(parent), d(std::make_unique<Impl>()) {}

ClientDataSet::~ClientDataSet() {
    for (auto& s : sources_)
        if (s) s->ds_ = nullptr;
}

[[noreturn]] static void refuse(const QObject* ds, const QString& what) {
    throw DataSetError(dsName(ds) + QStringLiteral(": ") + what);
}

void ClientDataSet::checkActive() const {
    if (state_ == dsInactive)
        refuse(this, QStringLiteral("operação não permitida com o conjunto de dados fechado."));
}

// --- fields ----------------------------------------------------------------------------
Field& ClientDataSet::addField(const QString& name, FieldType type, int size, bool required) {
    if (state_ != dsInactive)
        refuse(this, QStringLiteral("não é possível definir o campo '%1' com o conjunto de dados aberto.").arg(name));
    if (name.trimmed().isEmpty()) refuse(this, QStringLiteral("campo sem nome."));
    if (fieldIndex(name) >= 0) refuse(this, QStringLiteral("campo '%1' definido duas vezes.").arg(name));
    if (size < 0) refuse(this, QStringLiteral("tamanho inválido para o campo '%1'.").arg(name));
    fields_.push_back(std::unique_ptr<Field>(
        new Field(this, FieldDef{name, type, isTextType(type) ? size : 0, required}, FieldCount())));
    d->dropHashIndexes();
    d->namesDirty = true;
    return *fields_.back();
}

QList<FieldDef> ClientDataSet::FieldDefs() const {
    QList<FieldDef> out;
    out.reserve(FieldCount());
    for (const auto& f : fields_) out.append(f->def());
    return out;
}

void ClientDataSet::clearFields() {
    if (state_ != dsInactive)
        refuse(this, QStringLiteral("não é possível remover campos com o conjunto de dados aberto."));
    for (auto& f : fields_) {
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
        size_t capacity = 8;
        while (capacity < 2 * fields_.size()) capacity *= 2;
        d->nameSlots.assign(capacity, -1);
        for (int i = 0; i < FieldCount(); ++i) {
            size_t slot = size_t(d->nameHashes[size_t(i)]) & (capacity - 1);
            while (d->nameSlots[slot] >= 0) slot = (slot + 1) & (capacity - 1);
            d->nameSlots[slot] = i;  // in field order: of two names equal but for case, the first
        }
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
    if (disableCount_ > 0) return;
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

void ClientDataSet::attachSource(DataSource* source) { sources_.emplace_back(source); }
void ClientDataSet::detachSource(DataSource* source) {
    std::erase_if(sources_, [source](const QPointer<DataSource>& p) { return !p || p == source; });
}

void ClientDataSet::DisableControls() {
    if (disableCount_++ == 0) d->stateAtDisable = state_;
}

void ClientDataSet::EnableControls() {
    if (disableCount_ == 0) return;
    if (--disableCount_ > 0) return;
    notifyLayout();
    if (state_ != d->stateAtDisable) notifyState();
    notifyCurrent();
}

// --- order and filter ---------------------------------------------------------------------
std::vector<OrderKeyDef> ClientDataSet::orderFor(const QList<FieldDef>& defs) const {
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
        out.push_back(OrderKeyDef{idx, defs[idx].type, opts.has(ixDescending),
                                  opts.has(ixCaseInsensitive)});
    }
    return out;
}

void ClientDataSet::applyOrder(const std::vector<OrderKeyDef>& keys) {
    d->order.clear();
    for (const auto& k : keys) d->order.push_back(OrderKey{k.field, k.type, k.descending, k.caseInsensitive});
}

// Rebuilds the view after an order or filter switch, keeping the current row when it
// stays visible; otherwise the first visible row becomes current (AfterScroll).
void ClientDataSet::reshape() {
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
    if (FieldCount() > 0) (void)fieldList(fields);  // names checked now when fields exist
    indexDefs_.append(IndexDef{name, fields, options});
}

void ClientDataSet::DeleteIndex(const QString& name) {
    for (int i = 0; i < indexDefs_.size(); ++i)
        if (indexDefs_[i].name.compare(name, Qt::CaseInsensitive) == 0) {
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
        if (found.isEmpty()) refuse(this, QStringLiteral("índice '%1' não encontrado.").arg(name));
    }
    if (Active()) checkBrowseMode();
    const QString oldName = indexName_, oldFields = indexFieldNames_;
    indexName_ = found;
    indexFieldNames_.clear();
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
        if (!fields.trimmed().isEmpty()) (void)fieldList(fields);
    }
    indexName_.clear();
    indexFieldNames_ = fields;
    if (!Active()) return;
    applyOrder(orderFor(FieldDefs()));
    reshape();
}

void ClientDataSet::setFilter(const QString& text) {
    FilterExpr f = FilterExpr::parse(text);
    if (Active() && filtered_) {
        f.bind(FieldDefs());
        checkBrowseMode();
        filter_ = f;
        d->boundFilter = f;
        reshape();
        return;
    }
    filter_ = f;
}

void ClientDataSet::setFiltered(bool on) {
    if (on == filtered_) return;
    if (Active()) {
        FilterExpr f = filter_;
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
    if (fields_.empty()) refuse(this, QStringLiteral("não há definições de campos para criar o conjunto de dados."));
    const QList<FieldDef> defs = FieldDefs();
    FilterExpr f = filtered_ ? filter_ : FilterExpr();
    if (!f.isEmpty()) f.bind(defs);
    const auto keys = orderFor(defs);
    fire(BeforeOpen, *this);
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
    if (Active()) return;
    CreateDataSet();
}

void ClientDataSet::Close() {
    if (!Active()) return;
    fire(BeforeClose, *this);
    discardEdit();
    d->resetStorage();
    d->boundFilter = FilterExpr();
    changeCount_ = 0;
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
    if (state_ == dsEdit || state_ == dsInsert) state_ = dsBrowse;
}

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

void ClientDataSet::Next() { MoveBy(1); }
void ClientDataSet::Prior() { MoveBy(-1); }

int ClientDataSet::MoveBy(int distance) {
    checkBrowseMode();
    fire(BeforeScroll, *this);
    const int n = int(d->view.size());
    if (n == 0) {
        d->bof = d->eof = true;
        return 0;
    }
    d->bof = d->eof = false;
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
    if (moved != 0) {
        notifyCurrent();
        fire(AfterScroll, *this);
    }
    return moved;
}

bool ClientDataSet::Eof() const { return !Active() || d->view.empty() || d->eof; }
bool ClientDataSet::Bof() const { return !Active() || d->view.empty() || d->bof; }

int ClientDataSet::RecNo() const {
    if (!Active()) return 0;
    if (state_ == dsInsert) return d->insertPos + 1;
    return d->cur + 1;
}

void ClientDataSet::setRecNo(int recNo) {
    checkBrowseMode();
    if (d->view.empty()) return;
    fire(BeforeScroll, *this);
    d->cur = std::clamp(recNo, 1, int(d->view.size())) - 1;
    d->bof = d->eof = false;
    notifyCurrent();
    fire(AfterScroll, *this);
}

int ClientDataSet::RecordCount() const { return Active() ? int(d->view.size()) : 0; }
bool ClientDataSet::IsEmpty() const { return RecordCount() == 0 && state_ != dsInsert; }

Bookmark ClientDataSet::GetBookmark() const {
    const int id = Active() ? d->currentId() : -1;
    if (id < 0) return {};
    return Bookmark{d->generation, id};
}

bool ClientDataSet::BookmarkValid(const Bookmark& b) const {
    return Active() && b.generation == d->generation && b.row >= 0 &&
           b.row < qint64(d->rows.size()) && d->rows[size_t(b.row)].live &&
           d->findPos(int(b.row)) >= 0;
}

void ClientDataSet::GotoBookmark(const Bookmark& b) {
    checkBrowseMode();
    if (!BookmarkValid(b)) refuse(this, QStringLiteral("marcador inválido: o registro não existe mais."));
    fire(BeforeScroll, *this);
    d->cur = d->findPos(int(b.row));
    d->bof = d->eof = false;
    notifyCurrent();
    fire(AfterScroll, *this);
}

// --- editing -----------------------------------------------------------------------------
void ClientDataSet::Edit() {
    checkActive();
    if (state_ == dsEdit || state_ == dsInsert) return;
    if (d->view.empty()) {
        Insert();
        return;
    }
    fire(BeforeEdit, *this);
    d->editRow = d->currentId();
    d->buf = d->rows[size_t(d->editRow)].values;
    modified_ = false;
    state_ = dsEdit;
    notifyState();
    fire(AfterEdit, *this);
}

void ClientDataSet::Insert() { beginInsert(false); }
void ClientDataSet::Append() { beginInsert(true); }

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
        for (const Row& r : d->rows)
            if (r.seq < curSeq && (!havePrev || r.seq > prev)) {
                prev = r.seq;
                havePrev = true;
            }
        if (!havePrev) prev = curSeq - 2;
        seq = (prev + curSeq) / 2;
        if (seq <= prev || seq >= curSeq) {
            d->renumber();
            seq = d->rows[size_t(id)].seq - 0.5;
        }
        pos = d->cur;
    }
    d->buf = QVariantList(FieldCount());
    d->insertPos = pos;
    d->insertSeq = seq;
    state_ = dsInsert;
    InsertUndo undo([this] {
        discardEdit();
    });
    fire(OnNewRecord, *this);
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
    for (const auto& f : fields_)
        if (f->Required() && isNullVariant(d->buf.at(f->Index())))
            refuse(this, QStringLiteral("o campo '%1' deve ter um valor.").arg(f->FieldName()));

    if (state_ == dsEdit) {
        const int id = d->editRow;
        Row& r = d->rows[size_t(id)];
        for (const auto& h : std::as_const(d->hashIndexes))
            if (h->built && h->touches(r.values, d->buf)) {
                h->remove(id, r.values);
                h->add(id, d->buf);
            }
        bool keyMoved = false;
        for (const OrderKey& k : d->order)
            if (!sameValue(r.values.at(k.field), d->buf.at(k.field))) keyMoved = true;
        if (r.state == RowState::Unmodified && logChanges_) {
            r.original = std::move(r.values);
            r.state = RowState::Modified;
            ++changeCount_;
        }
        r.values = std::move(d->buf);
        const int oldPos = d->cur;
        if (!d->passes(id)) {
            d->view.erase(d->view.begin() + oldPos);
            d->cur = d->view.empty() ? -1 : std::min(oldPos, int(d->view.size()) - 1);
        } else if (keyMoved) {
            d->view.erase(d->view.begin() + oldPos);
            d->cur = d->insertIntoView(id);
        }
    } else {
        Row r;
        r.values = std::move(d->buf);
        r.seq = d->insertSeq;
        if (d->insertSeq >= d->nextSeq) d->nextSeq = std::floor(d->insertSeq) + 1;
        r.state = logChanges_ ? RowState::Inserted : RowState::Unmodified;
        if (logChanges_) ++changeCount_;
        d->rows.push_back(std::move(r));
        const int id = int(d->rows.size()) - 1;
        d->hashAdd(id);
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
    d->hashRemove(id);
    switch (r.state) {
        case RowState::Inserted:
            r.state = RowState::Unmodified;  // never reached the server: gone
            --changeCount_;
            r.values.clear();
            break;
        case RowState::Modified: r.state = RowState::Deleted; break;
        case RowState::Unmodified:
            if (logChanges_) {
                r.original = r.values;
                r.state = RowState::Deleted;
                ++changeCount_;
            } else {
                r.values.clear();
            }
            break;
        case RowState::Deleted: break;
    }
    r.live = false;
    d->view.erase(d->view.begin() + d->cur);
    const int n = int(d->view.size());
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

void ClientDataSet::AppendRecord(const QVariantList& values) {
    checkBrowseMode();
    if (values.size() > FieldCount())
        refuse(this, QStringLiteral("%1 valores para %2 campos.").arg(values.size()).arg(FieldCount()));
    Row r;
    r.values = QVariantList(FieldCount());
    for (int i = 0; i < values.size(); ++i) r.values[i] = normalizeForField(*fields_[size_t(i)], values[i]);
    for (const auto& f : fields_)
        if (f->Required() && r.values[f->Index()].isNull())
            refuse(this, QStringLiteral("o campo '%1' deve ter um valor.").arg(f->FieldName()));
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
    if (d->overrideRow == -2) return d->buf.at(field);
    if (d->overrideRow >= 0) return d->rows[size_t(d->overrideRow)].values.at(field);
    if (state_ == dsEdit || state_ == dsInsert) return d->buf.at(field);
    const int id = d->currentId();
    return id < 0 ? null : d->rows[size_t(id)].values.at(field);
}

QVariant ClientDataSet::oldValue(int field) const {
    checkActive();
    if (state_ == dsInsert) return QVariant();
    if (state_ == dsEdit) return d->rows[size_t(d->editRow)].values.at(field);
    return activeValue(field);
}

void ClientDataSet::setActiveValue(Field& field, QVariant value) {
    checkActive();
    if (state_ != dsEdit && state_ != dsInsert)
        refuse(this, QStringLiteral("o campo '%1' só pode ser alterado em edição ou inserção.")
                         .arg(field.FieldName()));
    d->buf[field.Index()] = std::move(value);
    modified_ = true;
    if (field.OnChange) field.OnChange(field);
    notifyRecord(&field);
}

// --- search --------------------------------------------------------------------------------
bool ClientDataSet::Locate(const QString& fields, const QVariant& value, LocateOptions options) {
    return Locate(fields, QVariantList{value}, options);
}

// Converts search values to the kinds of the fields (text, number, date-time). Values
// already in the stored kinds (keys read from another dataset, the usual case) are
// probed as given, without a copy; otherwise the converted list is built in `scratch`.
const QVariantList& ClientDataSet::probeValues(const std::vector<int>& fl, const QVariantList& values,
                                               QVariantList& scratch) const {
    if (int(fl.size()) != values.size())
        refuse(this, QStringLiteral("%1 valores para %2 campos de busca.").arg(values.size()).arg(fl.size()));
    bool asGiven = true;
    for (size_t i = 0; i < fl.size() && asGiven; ++i)
        asGiven = storedKind(fields_[size_t(fl[i])]->DataType(), values[int(i)]);
    if (asGiven) return values;
    scratch.clear();
    scratch.reserve(values.size());
    for (size_t i = 0; i < fl.size(); ++i) {
        const Field& f = *fields_[size_t(fl[i])];
        const QVariant& in = values[int(i)];
        if (storedKind(f.DataType(), in)) {  // already as stored: nothing to convert
            scratch.append(in);
            continue;
        }
        QVariant v = searchValue(f.DataType(), in);
        if (v.isValid() && variantTypeId(v) == QMetaType::QString && f.DataType() == FieldType::FixedText)
            v = trimRight(v.toString());
        scratch.append(std::move(v));
    }
    return scratch;
}

int ClientDataSet::findRow(const QString& fields, const QVariantList& values, LocateOptions options,
                           bool visibleOnly) {
    checkActive();
    const bool ci = options.has(loCaseInsensitive);
    if (!d->lastIndex || d->lastCi != ci || d->lastFields != fields) {
        const QString key = (ci ? QStringLiteral("i:") : QStringLiteral("s:")) + fields;
        std::shared_ptr<HashIndex>& slot = d->hashIndexes[key];
        if (!slot) {
            auto h = std::make_shared<HashIndex>();
            h->fields = fieldList(fields);
            for (int f : h->fields) h->types.push_back(fields_[size_t(f)]->DataType());
            h->caseInsensitive = ci;
            slot = h;
        }
        d->lastIndex = slot;
        d->lastFields = fields;
        d->lastCi = ci;
    }
    HashIndex* const h = d->lastIndex.get();  // the indexes stay while the search runs
    QVariantList scratch;
    quint64 probeHash = 0;
    const bool sameProbe = !options.has(loPartialKey) && lastProbe.sameAs(values, h->types, ci);
    const QVariantList& probe = sameProbe ? values : probeValues(h->fields, values, scratch);

    auto rowMatches = [&](int id, bool partial) {
        const QVariantList& v = d->rows[size_t(id)].values;
        for (size_t i = 0; i < h->fields.size(); ++i) {
            const QVariant& a = v[h->fields[i]];
            const QVariant& b = probe[int(i)];
            if (partial && isTextType(h->types[i]) && !b.isNull()) {
                if (a.isNull()) return false;
                if (!static_cast<const QString*>(a.constData())
                         ->startsWith(*static_cast<const QString*>(b.constData()),
                                      ci ? Qt::CaseInsensitive : Qt::CaseSensitive))
                    return false;
            } else if (!equalValues(a, b, h->types[i], ci)) {  // also tells null from non-null
                return false;
            }
        }
        return true;
    };

    if (options.has(loPartialKey)) {
        if (visibleOnly) {
            for (int id : d->view)
                if (rowMatches(id, true)) return id;
            return -1;
        }
        for (int i = 0; i < int(d->rows.size()); ++i)
            if (d->rows[size_t(i)].live && rowMatches(i, true)) return i;
        return -1;
    }
    if (!h->built) {
        h->map.reserve(d->rows.size());
        for (int i = 0; i < int(d->rows.size()); ++i)
            if (d->rows[size_t(i)].live) h->add(i, d->rows[size_t(i)].values);
        h->built = true;
    }
    int best = -1;
    if (sameProbe) {
        probeHash = lastProbe.hash;
    } else {
        probeHash = h->probeKey(probe);
        if (&probe == &values) lastProbe.remember(values, h->types, ci, probeHash);
    }
    h->map.forEach(probeHash, [&](int id) {
        if (!rowMatches(id, false)) return;
        if (visibleOnly && !d->passes(id)) return;
        if (best < 0 || d->less(id, best)) best = id;
    });
    return best;
}

bool ClientDataSet::Locate(const QString& fields, const QVariantList& values, LocateOptions options) {
    checkBrowseMode();
    fire(BeforeScroll, *this);
    const int id = findRow(fields, values, options, true);
    if (id < 0) return false;
    d->cur = d->findPos(id);
    d->bof = d->eof = false;
    notifyCurrent();
    fire(AfterScroll, *this);
    return true;
}

QVariant ClientDataSet::Lookup(const QString& keyFields, const QVariantList& keyValues,
                               const QString& resultFields) {
    const std::vector<int> result = fieldList(resultFields);
    const int id = findRow(keyFields, keyValues, {}, true);
    if (id < 0) return QVariant();
    const QVariantList& v = d->rows[size_t(id)].values;
    if (result.size() == 1) return v[result[0]];
    QVariantList out;
    for (int f : result) out.append(v[f]);
    return out;
}

// --- change log ----------------------------------------------------------------------------
std::vector<int> ClientDataSet::naturalOrder() const {
    std::vector<int> ids(d->rows.size());
    std::iota(ids.begin(), ids.end(), 0);
    auto bySeq = [this](int a, int b) { return d->rows[size_t(a)].seq < d->rows[size_t(b)].seq; };
    if (!std::is_sorted(ids.begin(), ids.end(), bySeq)) std::sort(ids.begin(), ids.end(), bySeq);
    return ids;
}

DataPacket ClientDataSet::Delta() const {
    DataPacket p(FieldDefs());
    if (!Active()) return p;
    for (int id : naturalOrder()) {
        const Row& r = d->rows[size_t(id)];
        if (r.state == RowState::Unmodified) continue;
        p.rows.push_back(PacketRow{r.values, r.state,
                                   r.state == RowState::Inserted ? QVariantList() : r.original});
    }
    return p;
}

void ClientDataSet::MergeChangeLog() {
    checkActive();
    for (Row& r : d->rows) {
        if (r.state == RowState::Deleted) r.values.clear();
        r.state = RowState::Unmodified;
        r.original.clear();
    }
    changeCount_ = 0;
}

void ClientDataSet::CancelUpdates() {
    checkActive();
    discardEdit();
    for (Row& r : d->rows) {
        switch (r.state) {
            case RowState::Inserted:
                r.live = false;
                r.values.clear();
                break;
            case RowState::Modified:
                r.values = std::move(r.original);
                break;
            case RowState::Deleted:
                r.values = std::move(r.original);
                r.live = true;
                break;
            case RowState::Unmodified: break;
        }
        r.state = RowState::Unmodified;
        r.original.clear();
    }
    changeCount_ = 0;
    d->dropHashIndexes();
    notifyState();
    reshape();
}

// --- packets -------------------------------------------------------------------------------
DataPacket ClientDataSet::Data() const {
    DataPacket p(FieldDefs());
    if (!Active()) return p;
    p.rows.reserve(d->rows.size());
    for (int id : naturalOrder()) {
        const Row& r = d->rows[size_t(id)];
        if (!r.live && r.state != RowState::Deleted) continue;
        p.rows.push_back(PacketRow{r.values, r.state,
                                   r.state == RowState::Modified || r.state == RowState::Deleted
                                       ? r.original
                                       : QVariantList()});
    }
    return p;
}

void ClientDataSet::setData(const DataPacket& packet) { setData(DataPacket(packet)); }

// A packet checked and converted, ready to replace a table's contents.
struct ClientDataSet::PreparedData {
    QList<FieldDef> defs;
    FilterExpr filter;
    std::vector<dsinternal::OrderKeyDef> keys;
    std::vector<Row> rows;
    int changes = 0;
    double seq = 0;
};

ClientDataSet::PreparedPtr ClientDataSet::prepareData(DataPacket&& packet) const {
    // Everything that can fail runs here, before the dataset is touched.
    checkPacket(packet);
    PreparedPtr p(new PreparedData, &deletePrepared);
    p->defs = packet.fields;
    const QList<FieldDef>& defs = p->defs;
    FilterExpr f = filtered_ ? filter_ : FilterExpr();
    if (!f.isEmpty()) {
        try {
            f.bind(defs);
        } catch (const FilterError& e) {
            throw PacketError(dsName(this) + QStringLiteral(": o filtro não se aplica ao pacote: ") + e.message());
        }
    }
    p->filter = f;
    try {
        p->keys = orderFor(defs);
    } catch (const DataSetError& e) {
        throw PacketError(e.message());
    }
    std::vector<Row>& rows = p->rows;
    rows.reserve(packet.rows.size());
    std::vector<FieldDef> fdefs(defs.begin(), defs.end());
    for (PacketRow& pr : packet.rows) {
        Row r;
        normalizeRow(fdefs, pr.values);
        r.values = std::move(pr.values);
        r.state = pr.state;
        if (pr.state == RowState::Modified || pr.state == RowState::Deleted) {
            normalizeRow(fdefs, pr.original);
            r.original = std::move(pr.original);
        }
        r.live = pr.state != RowState::Deleted;
        if (pr.state != RowState::Unmodified) ++p->changes;
        r.seq = p->seq++;
        rows.push_back(std::move(r));
    }
    return p;
}

void ClientDataSet::deletePrepared(PreparedData* p) { delete p; }

void ClientDataSet::commitData(PreparedData& p) {
    fire(BeforeOpen, *this);

    discardEdit();
    adoptFields(p.defs);
    d->resetStorage();
    d->rows = std::move(p.rows);
    d->nextSeq = p.seq;
    d->boundFilter = p.filter;
    applyOrder(p.keys);
    changeCount_ = p.changes;
    const bool wasActive = Active();
    state_ = dsBrowse;
    d->rebuildView();
    d->cur = d->view.empty() ? -1 : 0;
    d->bof = true;
    d->eof = d->view.empty();
    if (!wasActive) notifyState();
    notifyLayout();
    notifyCurrent();
    fire(AfterOpen, *this);
    fire(AfterScroll, *this);
}

void ClientDataSet::setData(DataPacket&& packet) {
    PreparedPtr p = prepareData(std::move(packet));
    commitData(*p);
}

void loadReply(const QVariant& payload, std::initializer_list<ClientDataSet*> tables) {
    const QVariantList parts = payload.toList();
    if (parts.size() < qsizetype(tables.size()))
        throw PacketError(QStringLiteral("Resposta do servidor com %1 elementos; esperados %2.")
                              .arg(parts.size())
                              .arg(tables.size()));
    // Every packet decoded and checked first; the tables are replaced only when all pass.
    std::vector<ClientDataSet::PreparedPtr> prepared;
    prepared.reserve(tables.size());
    int i = 0;
    for (ClientDataSet* table : tables) prepared.push_back(table->prepareData(DataPacket(packetOf(parts.at(i++)))));
    i = 0;
    for (ClientDataSet* table : tables) table->commitData(*prepared[size_t(i++)]);
}

void ClientDataSet::checkPacket(const DataPacket& packet) const {
    const QString who = dsName(this) + QStringLiteral(": pacote inválido: ");
    if (packet.fields.isEmpty()) throw PacketError(who + QStringLiteral("não há campos."));
    for (int i = 0; i < packet.fields.size(); ++i) {
        const FieldDef& f = packet.fields[i];
        if (f.name.trimmed().isEmpty())
            throw PacketError(who + QStringLiteral("o campo %1 não tem nome.").arg(i + 1));
        for (int j = 0; j < i; ++j)
            if (packet.fields[j].name.compare(f.name, Qt::CaseInsensitive) == 0)
                throw PacketError(who + QStringLiteral("campo '%1' repetido.").arg(f.name));
        if (f.size < 0) throw PacketError(who + QStringLiteral("campo '%1' com tamanho %2.").arg(f.name).arg(f.size));
    }
    try {
        packet.validate();
    } catch (const PacketError& e) {
        throw PacketError(dsName(this) + QStringLiteral(": ") + e.message());
    }
    for (size_t r = 0; r < packet.rows.size(); ++r) {
        const PacketRow& row = packet.rows[r];
        const bool needsOriginal = row.state == RowState::Modified || row.state == RowState::Deleted;
        if (needsOriginal && row.original.size() != packet.fields.size())
            throw PacketError(who + QStringLiteral("linha %1 alterada ou excluída sem os valores originais.").arg(r + 1));
        if (quint8(row.state) > quint8(RowState::Deleted))
            throw PacketError(who + QStringLiteral("linha %1 com estado desconhecido.").arg(r + 1));
    }
}

// Takes the packet's fields, keeping the Field objects (and their properties and events)
// of the names that stay.
void ClientDataSet::adoptFields(const QList<FieldDef>& defs) {
    std::vector<std::unique_ptr<Field>> next;
    next.reserve(size_t(defs.size()));
    for (int i = 0; i < defs.size(); ++i) {
        std::unique_ptr<Field> f;
        for (auto& old : fields_)
            if (old && old->FieldName().compare(defs[i].name, Qt::CaseInsensitive) == 0) f = std::move(old);
        if (!f) f.reset(new Field(this, defs[i], i));
        f->name_ = defs[i].name;
        f->type_ = defs[i].type;
        f->size_ = defs[i].size;
        f->required_ = defs[i].required;
        f->index_ = i;
        f->attached_ = true;
        next.push_back(std::move(f));
    }
    for (auto& old : fields_)
        if (old) {
            old->attached_ = false;
            retired_.push_back(std::move(old));
        }
    fields_ = std::move(next);
    d->namesDirty = true;
}

void ClientDataSet::EmptyDataSet() {
    checkActive();
    discardEdit();
    const bool hadRows = !d->rows.empty();
    d->resetStorage();
    changeCount_ = 0;
    notifyState();
    notifyLayout();
    notifyCurrent();
    if (hadRows) fire(AfterScroll, *this);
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

int ClientDataSet::displayRowId(int row) const {
    if (row < 0 || row >= DisplayRowCount()) return -1;
    if (state_ == dsInsert) {
        if (row == d->insertPos) return -2;
        return d->view[size_t(row > d->insertPos ? row - 1 : row)];
    }
    const int id = d->view[size_t(row)];
    return state_ == dsEdit && id == d->editRow ? -2 : id;
}

QVariant ClientDataSet::DisplayValue(int row, int fieldIndex) const {
    const int id = displayRowId(row);
    if (id == -1 || fieldIndex < 0 || fieldIndex >= FieldCount()) return QVariant();
    return id == -2 ? d->buf.at(fieldIndex) : d->rows[size_t(id)].values.at(fieldIndex);
}

namespace {
class OverrideGuard {
public:
    OverrideGuard(int& slot, int value) : slot_(slot), saved_(slot) { slot_ = value; }
    ~OverrideGuard() { slot_ = saved_; }
    OverrideGuard(const OverrideGuard&) = delete;
    OverrideGuard& operator=(const OverrideGuard&) = delete;

private:
    int& slot_;
    int saved_;
};
}  // namespace

QString ClientDataSet::DisplayTextAt(int row, int fieldIndex, bool displayText) {
    const int id = displayRowId(row);
    if (id == -1 || fieldIndex < 0 || fieldIndex >= FieldCount()) return QString();
    OverrideGuard g(d->overrideRow, id);
    Field& f = *fields_[size_t(fieldIndex)];
    return displayText ? f.DisplayText() : f.Text();
}

}  // namespace af
