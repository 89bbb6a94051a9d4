#pragma once
// The dataset's hash indexes: one per located field list, rows found by the hash of
// their key values. Not part of the public API.

#include "platform/dataset/DataSetInternal.h"

#include <QVariantList>

#include <bit>
#include <vector>

namespace af::dsinternal {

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
        while (slots_[i].row >= 0 && !(slots_[i].tag == t && slots_[i].row == row))
            i = (i + 1) & mask_;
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
    size_t home(quint32 tag) const {
        return size_t((quint64(tag) * 0x9e3779b97f4a7c15ull) >> shift_);
    }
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
        return !values.isEmpty() && v.constData() == values.constData() &&
               v.size() == values.size() && ci == caseInsensitive && t == types;
    }
};

}  // namespace af::dsinternal
