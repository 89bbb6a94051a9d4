#pragma once
// The storage behind a ClientDataSet (rows, view, order, hash indexes, field-name memo),
// shared by the dataset's source files. Not part of the public API.

#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSetInternal.h"
#include "platform/dataset/RowHashTable.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <memory>
#include <numeric>
#include <utility>

namespace af {

namespace dsinternal {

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

QString dsName(const QObject* o);
inline void fire(const ClientDataSet::DataSetEvent& e, ClientDataSet& ds) {
    if (e) e(ds);
}
// Throws DataSetError naming the dataset.
[[noreturn]] void refuse(const QObject* ds, const QString& what);

}  // namespace dsinternal

using namespace dsinternal;

// Row ids that stand for no stored row: none, and the edit buffer (the row in edit or insert).
constexpr int kNoRow = -1;
constexpr int kBufferRow = -2;

struct ClientDataSet::Impl {
    std::vector<Row> rows;
    std::vector<int> view;  // live rows passing the filter, in the current order
    int cur = -1;           // position in view
    bool bof = true, eof = true;
    quint64 generation = 1;
    double nextSeq = 0;

    QVariantList buf;    // edit buffer
    int editRow = -1;    // row being edited (dsEdit)
    int insertPos = -1;  // display position of the pending row (dsInsert)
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

    int overrideRow = kNoRow;  // DisplayTextAt: row made active for a moment (or kBufferRow)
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
        if (std::is_sorted(view.begin(), view.end(), [this](int a, int b) { return less(a, b); }))
            return;
        // The same order as less(), on keys pulled out of the rows once.
        const size_t nk = order.size();
        std::vector<SortKey> keys;
        keys.reserve(view.size() * nk);
        for (int id : view)
            for (const OrderKey& k : order)
                keys.push_back(sortKeyOf(rows[size_t(id)].values[k.field], k.type));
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

}  // namespace af
