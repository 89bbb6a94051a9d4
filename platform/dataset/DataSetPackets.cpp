// The change log (Delta, MergeChangeLog, CancelUpdates) and packets in and out.
#include "platform/dataset/DataSetImpl.h"

#include "platform/packet/Variant.h"

namespace af {

// --- change log ----------------------------------------------------------------------------
std::vector<int> ClientDataSet::naturalOrder() const {
    std::vector<int> ids(d->rows.size());
    std::iota(ids.begin(), ids.end(), 0);
    auto bySeq = [this](int a, int b) { return d->rows[size_t(a)].seq < d->rows[size_t(b)].seq; };
    // The sort is skipped when the ids already follow seq, so rows that were never reordered cost
    // one linear pass.
    if (!std::is_sorted(ids.begin(), ids.end(), bySeq)) std::sort(ids.begin(), ids.end(), bySeq);
    return ids;
}

// Emits the rows whose state is not Unmodified, in seq order. A modified or deleted row carries
// its original values beside the current ones, while an inserted row has nothing earlier to carry.
// An inactive dataset gives a packet with fields and no rows.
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

// Makes the current values the new baseline. A deleted row keeps its slot in rows and only loses
// its values, because row ids are positions in that vector and erasing one would shift the others.
void ClientDataSet::MergeChangeLog() {
    checkActive();
    for (Row& r : d->rows) {
        if (r.state == RowState::Deleted) r.values.clear();
        r.state = RowState::Unmodified;
        r.original.clear();
    }
    changeCount_ = 0;
}

// Puts the table back to its baseline: a field changed from 5 to 7 reads 5 again, a deleted row
// comes back to life and an inserted one goes dead. The pending edit is discarded first, so that
// it cannot write into a row that has just been restored.
void ClientDataSet::CancelUpdates() {
    checkActive();
    discardEdit();
    for (Row& r : d->rows) {
        switch (r.state) {
            case RowState::Inserted:
                // The slot stays, empty and not live, so the ids of the rows after it do not move.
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
            case RowState::Unmodified:
                break;
        }
        r.state = RowState::Unmodified;
        r.original.clear();
    }
    changeCount_ = 0;
    // The indexes were filled from values and live flags that have just been rewritten, so they go
    // before the notifications can lead to a new search.
    d->dropHashIndexes();
    notifyState();
    reshape();
}

// --- packets -------------------------------------------------------------------------------
DataPacket ClientDataSet::Data() const {
    // Unlike Delta, this includes unmodified rows. State and originals travel along, so loading
    // the packet with setData brings back the change log as well as the values.
    DataPacket p(FieldDefs());
    if (!Active()) return p;
    p.rows.reserve(d->rows.size());
    for (int id : naturalOrder()) {
        const Row& r = d->rows[size_t(id)];
        // A row that is neither live nor Deleted is, for example, a cancelled insert or a deletion
        // already merged, and it has nothing left to send.
        if (!r.live && r.state != RowState::Deleted) continue;
        p.rows.push_back(PacketRow{r.values, r.state,
                                   r.state == RowState::Modified || r.state == RowState::Deleted
                                       ? r.original
                                       : QVariantList()});
    }
    return p;
}

void ClientDataSet::setData(const DataPacket& packet) {
    // prepareData moves the rows out of its argument, so the caller's packet is copied first and
    // stays intact.
    setData(DataPacket(packet));
}

// A packet checked and converted, ready to replace a table's contents.
struct ClientDataSet::PreparedData {
    QList<FieldDef> defs;
    FilterExpr filter;
    std::vector<dsinternal::OrderKeyDef> keys;
    std::vector<Row> rows;
    int changes = 0;
    double seq = 0;
};

// Checks the packet, binds the filter and the sort order to its fields, then moves the rows out in
// stored form. Errors of the filter and of the order are turned into PacketError, so a refused
// load looks the same to the caller whichever of them failed.
ClientDataSet::PreparedPtr ClientDataSet::prepareData(DataPacket&& packet) const {
    // Everything that can fail runs here, before the dataset is touched.
    checkPacket(packet);
    PreparedPtr p(new PreparedData, &deletePrepared);
    p->defs = packet.fields;
    const QList<FieldDef>& defs = p->defs;
    // With filtering off an empty expression is used, so a filter that does not fit the new fields
    // does not stop the load.
    FilterExpr f = filtered_ ? filter_ : FilterExpr();
    if (!f.isEmpty()) {
        try {
            f.bind(defs);
        } catch (const FilterError& e) {
            throw PacketError(dsName(this) +
                              QStringLiteral(": o filtro não se aplica ao pacote: ") + e.message());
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
            // Originals get the same normalisation as values, because CancelUpdates moves them
            // back into values as they are.
            normalizeRow(fdefs, pr.original);
            r.original = std::move(pr.original);
        }
        // A deleted row is loaded so that Delta can still report it, but it is not live and
        // searches pass over it.
        r.live = pr.state != RowState::Deleted;
        if (pr.state != RowState::Unmodified) ++p->changes;
        // Rows are numbered in packet order: three rows get 0, 1 and 2, and seq ends at 3, which
        // commitData hands on as nextSeq.
        r.seq = p->seq++;
        rows.push_back(std::move(r));
    }
    return p;
}

// Given to PreparedPtr as its deleter, so code that holds the pointer needs no full definition of
// PreparedData.
void ClientDataSet::deletePrepared(PreparedData* p) {
    delete p;
}

// Installs a prepared packet and consumes it, since the rows are moved out; commit each one once.
// Fields, rows, filter and order must all be in place before rebuildView, and the notifications
// come after it so that listeners see the finished table.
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
    // Read before state_ changes: the state is announced here only when the load opens the
    // dataset, not when it reloads an open one.
    const bool wasActive = Active();
    state_ = dsBrowse;
    d->rebuildView();
    // An empty view has no current row and is at both ends at once; otherwise the first row is
    // current with bof set and eof clear.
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

// Element i of the payload goes to table i. Too few elements throw before any decoding, while
// extra ones are ignored: with three tables, a fourth element is never read.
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
    for (ClientDataSet* table : tables)
        prepared.push_back(table->prepareData(DataPacket(packetOf(parts.at(i++)))));
    i = 0;
    // Each commit fires its events at once, so a handler of the first table still sees the old
    // contents of the tables after it.
    for (ClientDataSet* table : tables) table->commitData(*prepared[size_t(i++)]);
}

void ClientDataSet::checkPacket(const DataPacket& packet) const {
    const QString who = dsName(this) + QStringLiteral(": pacote inválido: ");
    if (packet.fields.isEmpty()) throw PacketError(who + QStringLiteral("não há campos."));
    for (int i = 0; i < packet.fields.size(); ++i) {
        const FieldDef& f = packet.fields[i];
        if (f.name.trimmed().isEmpty())
            throw PacketError(who + QStringLiteral("o campo %1 não tem nome.").arg(i + 1));
        // Names are compared without regard to case because adoptFields pairs them that way:
        // 'Code' and 'CODE' in one packet would both claim the same Field.
        for (int j = 0; j < i; ++j)
            if (packet.fields[j].name.compare(f.name, Qt::CaseInsensitive) == 0)
                throw PacketError(who + QStringLiteral("campo '%1' repetido.").arg(f.name));
        if (f.size < 0)
            throw PacketError(who +
                              QStringLiteral("campo '%1' com tamanho %2.").arg(f.name).arg(f.size));
    }
    try {
        packet.validate();
    } catch (const PacketError& e) {
        // Thrown again only to put the dataset's name in front of the message.
        throw PacketError(dsName(this) + QStringLiteral(": ") + e.message());
    }
    for (size_t r = 0; r < packet.rows.size(); ++r) {
        const PacketRow& row = packet.rows[r];
        const bool needsOriginal =
            row.state == RowState::Modified || row.state == RowState::Deleted;
        // One original per field is required because CancelUpdates makes this list the row's
        // values.
        if (needsOriginal && row.original.size() != packet.fields.size())
            throw PacketError(
                who + QStringLiteral("linha %1 alterada ou excluída sem os valores originais.")
                          .arg(r + 1));
        // Compared as a number because a decoded state may hold a value outside the enumeration;
        // this relies on Deleted being the highest state.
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
        // Moving a Field out leaves a null pointer in fields_. That is why old is tested here, and
        // why whatever is still set after this loop belongs to a name that has gone.
        for (auto& old : fields_)
            if (old && old->FieldName().compare(defs[i].name, Qt::CaseInsensitive) == 0)
                f = std::move(old);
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
            // Dropped fields are kept in retired_ rather than destroyed, so a pointer held by a
            // screen stays valid and its use throws instead. They are not taken up again: if the
            // name returns later, a new Field is made.
            old->attached_ = false;
            retired_.push_back(std::move(old));
        }
    fields_ = std::move(next);
    d->namesDirty = true;
}

// Drops the rows together with the change log, so they are not reported as deletions. Fields stay
// in place. hadRows is read before the reset and also counts rows that are not live.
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

}  // namespace af
