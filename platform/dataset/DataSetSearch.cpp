// Locate and Lookup, through the hash indexes.
#include "platform/dataset/DataSetImpl.h"

namespace af {

namespace {

// A search value already of the kind the field stores, which searchValue (and the fixed
// text trim) would hand back unchanged.
bool storedKind(FieldType type, const QVariant& v) {
    // A boolean search value always goes through searchValue.
    if (type == FieldType::Boolean || !holdsStoredKind(type, v)) return false;
    // Only fixed texts need a look at their content: "AB" can be probed as it is, while "AB " must
    // be trimmed first. The cast below relies on holdsStoredKind having accepted the value as a
    // text.
    if (type != FieldType::FixedText) return true;
    const QString& s = *static_cast<const QString*>(v.constData());
    return s.isEmpty() || !s.back().isSpace();
}

// The last exact probe and its hash, one per thread and shared by the datasets searched there.
// Looking up the same key in several tables then hashes it once, as long as the field types and
// the case rule agree.
thread_local LastProbe lastProbe;

}  // namespace

// --- search --------------------------------------------------------------------------------
bool ClientDataSet::Locate(const QString& fields, const QVariant& value, LocateOptions options) {
    return Locate(fields, QVariantList{value}, options);
}

// Converts search values to the kinds of the fields (text, number, date-time). Values
// already in the stored kinds (keys read from another dataset, the usual case) are
// probed as given, without a copy; otherwise the converted list is built in `scratch`.
const QVariantList& ClientDataSet::probeValues(const std::vector<int>& fl,
                                               const QVariantList& values,
                                               QVariantList& scratch) const {
    // The counts must agree before anything else, because the loops below index values by field
    // position.
    if (int(fl.size()) != values.size())
        refuse(this, QStringLiteral("%1 valores para %2 campos de busca.")
                         .arg(values.size())
                         .arg(fl.size()));
    bool asGiven = true;
    for (size_t i = 0; i < fl.size() && asGiven; ++i)
        asGiven = storedKind(fields_[size_t(fl[i])]->DataType(), values[int(i)]);
    // The result refers either to values or to scratch, so the caller must keep both alive while
    // it uses the probe.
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
        // A value that does not convert comes back unchanged and matches nothing. Fixed texts are
        // stored without trailing blanks, so the probe loses them too and "AB  " finds "AB".
        QVariant v = searchValue(f.DataType(), in);
        if (v.isValid() && variantTypeId(v) == QMetaType::QString &&
            f.DataType() == FieldType::FixedText)
            v = trimRight(v.toString());
        scratch.append(std::move(v));
    }
    return scratch;
}

// Returns the id of a matching row, or -1. An exact search goes through a hash index kept per
// field list and case rule; a partial-key search scans the rows and uses only the index's resolved
// fields and types.
int ClientDataSet::findRow(const QString& fields, const QVariantList& values, LocateOptions options,
                           bool visibleOnly) {
    checkActive();
    const bool ci = options.has(loCaseInsensitive);
    // Repeated searches on the same field list reuse the last index without building the key text
    // or looking it up.
    if (!d->lastIndex || d->lastCi != ci || d->lastFields != fields) {
        // The prefix separates two indexes over the same fields, since folded and unfolded texts
        // hash differently.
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
    // On a repeated probe the values are known to be in stored form, so both their conversion and
    // their hashing are skipped.
    const bool sameProbe = !options.has(loPartialKey) && lastProbe.sameAs(values, h->types, ci);
    const QVariantList& probe = sameProbe ? values : probeValues(h->fields, values, scratch);

    auto rowMatches = [&](int id, bool partial) {
        const QVariantList& v = d->rows[size_t(id)].values;
        for (size_t i = 0; i < h->fields.size(); ++i) {
            const QVariant& a = v[h->fields[i]];
            const QVariant& b = probe[int(i)];
            // Only texts match by prefix: "Ma" finds "Maria", while an integer searched along with
            // it must still be equal. A null probe value also takes the equality path and matches
            // null alone.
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

    // A hash says nothing about prefixes, so this is a linear scan: in view order for visible
    // rows, otherwise in storage order over the live ones.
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
    // The map is filled on the first exact search, so an index used only for partial keys never
    // pays for it.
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
        // Remembered only when the values were probed as given. After a conversion the hash
        // belongs to the scratch list, not to what the caller passed.
        if (&probe == &values) lastProbe.remember(values, h->types, ci, probeHash);
    }
    // Equal hashes do not prove equal keys, so each candidate is compared in full. Among
    // duplicates the row that d->less puts first wins, which makes the result independent of the
    // order in the map.
    h->map.forEach(probeHash, [&](int id) {
        if (!rowMatches(id, false)) return;
        if (visibleOnly && !d->passes(id)) return;
        if (best < 0 || d->less(id, best)) best = id;
    });
    return best;
}

// BeforeScroll fires before the search, so also when nothing is found. A miss leaves the current
// row where it was and fires no AfterScroll.
bool ClientDataSet::Locate(const QString& fields, const QVariantList& values,
                           LocateOptions options) {
    checkBrowseMode();
    fire(BeforeScroll, *this);
    const int id = findRow(fields, values, options, true);
    if (id < 0) return false;
    // findRow returns a row id, whereas cur is a position in the view.
    d->cur = d->findPos(id);
    d->bof = d->eof = false;
    notifyCurrent();
    fire(AfterScroll, *this);
    return true;
}

// Searches exactly and with case among the visible rows, without moving the current row or firing
// scroll events. One result field gives its bare value, several give a list in the order asked,
// and a miss gives an invalid QVariant.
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

}  // namespace af
