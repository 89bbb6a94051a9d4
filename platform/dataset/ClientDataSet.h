#pragma once
// ClientDataSet: the in-memory table every screen works on.
//
// Cursor and states. RecNo() is 1-based over the visible rows (filter applied, in the
// current index order). Bof() is true after First() and after Prior() on the first row;
// Eof() after Next() on the last row, after deleting the last row, and on an empty table.
//
// Events, in order (std::function members; af::Abort() from a Before* event cancels the
// operation, leaves the dataset as it was and reaches the caller as af::EAbort):
//   Open / CreateDataSet / setData : BeforeOpen, AfterOpen, AfterScroll
//   Close                          : BeforeClose, AfterClose
//   Insert / Append                : BeforeInsert, BeforeScroll, OnNewRecord, AfterInsert,
//   AfterScroll Edit                           : BeforeEdit, AfterEdit Post : BeforePost, AfterPost
//   Cancel                         : BeforeCancel, AfterCancel
//   Delete                         : BeforeDelete, BeforeScroll, AfterDelete, AfterScroll
//   First / Last / RecNo / GotoBookmark : BeforeScroll, AfterScroll
//   Next / Prior / MoveBy          : BeforeScroll, and AfterScroll when the cursor moved
//   Locate                         : BeforeScroll, and AfterScroll when a row was found
// Any move (and Insert/Append/Close excepted) first ends a pending edit: a modified record
// is posted (its BeforePost may abort the move), an unmodified one is cancelled. Close
// discards a pending edit. Values set in OnNewRecord do not count as a modification.
// Switching the filter or the index order fires no BeforeScroll; AfterScroll fires only
// when the current row changed (the old one is no longer visible).
//
// Edit on an empty table inserts; Delete in insert state cancels; Post and Cancel in browse
// state do nothing. After Post the cursor stays on the posted row, unless the row no longer
// passes the filter: then the row that took its place becomes current.
//
// Change log (LogChanges() on by default): every posted insert, edit and delete is kept
// until MergeChangeLog() or CancelUpdates(). A row inserted then edited stays Inserted; a
// row inserted then deleted leaves the log. Data() carries the log (row states and original
// values, deleted rows included) so setData(Data()) restores the table and its log.
//
// Locate and Lookup keep one hash index per field list and case option, built on first
// use and kept current by post, delete, insert and load; a partial-key Locate scans.

#include "platform/dataset/Field.h"
#include "platform/dataset/FilterExpr.h"
#include "platform/packet/DataPacket.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace af {

class DataSource;
namespace dsinternal {
struct OrderKeyDef;
}

// A small set of flags written as {a, b} or a single value.
template <typename E>
class OptionSet {
  public:
    constexpr OptionSet() = default;
    constexpr OptionSet(E e) : bits_(1u << unsigned(e)) {}
    constexpr OptionSet(std::initializer_list<E> list) {
        for (E e : list) bits_ |= 1u << unsigned(e);
    }
    constexpr bool has(E e) const { return bits_ & (1u << unsigned(e)); }
    constexpr unsigned bits() const { return bits_; }

  private:
    unsigned bits_ = 0;
};

enum LocateOption { loCaseInsensitive, loPartialKey };
using LocateOptions = OptionSet<LocateOption>;

enum IndexOption { ixDescending, ixCaseInsensitive };
using IndexOptions = OptionSet<IndexOption>;

// Identifies a row of one load of the dataset; BookmarkValid() tells whether it still does.
struct Bookmark {
    quint64 generation = 0;
    qint64 row = -1;
    bool isNull() const { return row < 0; }
    friend bool operator==(const Bookmark&, const Bookmark&) = default;
};

struct IndexDef {
    QString name;
    QString fields;  // "F1;F2"
    IndexOptions options;
};

class ClientDataSet : public QObject {
    Q_OBJECT
  public:
    explicit ClientDataSet(QObject* parent = nullptr);
    ~ClientDataSet() override;

    // --- fields ---------------------------------------------------------------------------
    // Adds a field definition; only while the dataset is closed.
    Field& addField(const QString& name, FieldType type, int size = 0, bool required = false);
    // Adds the fields of a packet's schema, in its order.
    void addFields(const QList<FieldDef>& defs);
    QList<FieldDef> FieldDefs() const;
    void clearFields();  // only while closed
    int FieldCount() const { return int(fields_.size()); }
    Field& Fields(int index) const;
    // Without regard to case. FieldByName throws DataSetError naming the field when absent.
    Field& FieldByName(QStringView name) const;
    Field* FindField(QStringView name) const;
    int fieldIndex(QStringView name) const;  // -1 when absent

    // --- open / close ---------------------------------------------------------------------
    // Opens an empty table on the field definitions (the change log starts empty).
    void CreateDataSet();
    void Open();
    void Close();  // drops the rows and the change log; keeps the fields and their properties
    bool Active() const { return state_ != dsInactive; }
    void setActive(bool active);
    DataSetState State() const { return state_; }

    // --- cursor ---------------------------------------------------------------------------
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);  // returns the distance actually moved
    bool Eof() const;
    bool Bof() const;
    int RecNo() const;  // 1-based; 0 when empty; the pending row's place while inserting
    void setRecNo(int recNo);
    int RecordCount() const;  // visible posted rows
    bool IsEmpty() const;
    Bookmark GetBookmark() const;
    bool BookmarkValid(const Bookmark& bookmark) const;
    void GotoBookmark(const Bookmark& bookmark);  // DataSetError when not valid

    // --- editing --------------------------------------------------------------------------
    void Edit();
    void Insert();  // the new row stands before the current one
    void Append();  // the new row stands after the last one
    void Post();
    void Cancel();
    void Delete();
    bool Modified() const { return modified_; }
    // Appends and posts one row in one step (no Insert/Post events); for bulk fills.
    void AppendRecord(const QVariantList& values);

    // --- orders ---------------------------------------------------------------------------
    void AddIndex(const QString& name, const QString& fields, IndexOptions options = {});
    void DeleteIndex(const QString& name);
    QList<IndexDef> IndexDefs() const { return indexDefs_; }
    // "" is the natural order (order of loading and appending). Switching keeps the row.
    QString IndexName() const { return indexName_; }
    void setIndexName(const QString& name);
    // An unnamed ascending order on "F1;F2"; setting it clears IndexName.
    QString IndexFieldNames() const { return indexFieldNames_; }
    void setIndexFieldNames(const QString& fields);

    // --- filter ---------------------------------------------------------------------------
    // A bad text throws FilterError and leaves the previous filter in force.
    QString Filter() const { return filter_.text(); }
    void setFilter(const QString& text);
    bool Filtered() const { return filtered_; }
    void setFiltered(bool on);

    // --- search ---------------------------------------------------------------------------
    // Fields "F1;F2;..." with one value each (a single value may be given for one field).
    // Moves to the first matching row in the current order; false (cursor unchanged) when
    // none. Date-time values may be QDateTime, QDate or text.
    bool Locate(const QString& fields, const QVariantList& values, LocateOptions options = {});
    bool Locate(const QString& fields, const QVariant& value, LocateOptions options = {});
    // Value(s) of resultFields of the first exact match, without moving; null when none.
    // Several result fields give a QVariantList.
    QVariant Lookup(const QString& keyFields, const QVariantList& keyValues,
                    const QString& resultFields);

    // --- change log -----------------------------------------------------------------------
    int ChangeCount() const { return changeCount_; }
    DataPacket Delta() const;  // rows Inserted / Modified / Deleted with original values
    void MergeChangeLog();
    void CancelUpdates();
    bool LogChanges() const { return logChanges_; }
    void setLogChanges(bool on) { logChanges_ = on; }

    // --- packets --------------------------------------------------------------------------
    DataPacket Data() const;
    // Replaces fields, rows and change log and opens the dataset on the first row. Field
    // objects whose names the packet keeps stay the same objects (properties and events
    // kept). A packet that fails to load throws PacketError and changes nothing. A
    // date-time equal to the platform's "date-time 0" is loaded as an empty (null) value.
    void setData(const DataPacket& packet);
    void setData(DataPacket&& packet);
    // setData in two steps, for replies of several packets (loadReply): prepareData checks
    // and converts the packet and throws PacketError without touching the dataset;
    // commitData then replaces the contents and cannot refuse.
    struct PreparedData;
    using PreparedPtr = std::unique_ptr<PreparedData, void (*)(PreparedData*)>;
    PreparedPtr prepareData(DataPacket&& packet) const;
    void commitData(PreparedData& prepared);
    void EmptyDataSet();  // removes every row and the change log; stays open

    // --- display updates ------------------------------------------------------------------
    void DisableControls();
    // At depth 0 sends one full refresh (and the state, when it changed meanwhile).
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ > 0; }

    // --- for grids ------------------------------------------------------------------------
    // Rows a grid shows: RecordCount() plus the pending row while inserting.
    int DisplayRowCount() const;
    int DisplayCurrentRow() const;  // 0-based, -1 when there is none
    QVariant DisplayValue(int row, int fieldIndex) const;
    // Field text of a row (through OnGetText with that row made the active record).
    QString DisplayTextAt(int row, int fieldIndex, bool displayText = true);

    // --- events ---------------------------------------------------------------------------
    using DataSetEvent = std::function<void(ClientDataSet&)>;
    DataSetEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    DataSetEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    DataSetEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    DataSetEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    DataSetEvent OnNewRecord;

    struct Impl;

  private:
    friend class Field;
    friend class DataSource;
    void attachSource(DataSource* source);
    void detachSource(DataSource* source);

    // active-record access for Field
    const QVariant& activeValue(int field) const;
    void setActiveValue(Field& field, QVariant value);
    QVariant oldValue(int field) const;

    void checkActive() const;
    void checkBrowseMode();
    void discardEdit();
    void beginInsert(bool append);
    std::vector<int> fieldList(const QString& names) const;
    std::vector<dsinternal::OrderKeyDef> orderFor(const QList<FieldDef>& defs) const;
    void applyOrder(const std::vector<dsinternal::OrderKeyDef>& keys);
    void reshape();
    const QVariantList& probeValues(const std::vector<int>& fields, const QVariantList& values,
                                    QVariantList& scratch) const;
    int findRow(const QString& fields, const QVariantList& values, LocateOptions options,
                bool visibleOnly);
    std::vector<int> naturalOrder() const;
    void checkPacket(const DataPacket& packet) const;
    static void deletePrepared(PreparedData* p);
    void adoptFields(const QList<FieldDef>& defs);
    int displayRowId(int row) const;
    void notifyState();
    void notifyLayout();
    void notifyCurrent();
    void notifyRecord(Field* field);

    std::unique_ptr<Impl> d;
    std::vector<std::unique_ptr<Field>> fields_;
    std::vector<std::unique_ptr<Field>> retired_;  // dropped by a load; kept so pointers stay valid
    DataSetState state_ = dsInactive;
    bool modified_ = false;
    bool logChanges_ = true;
    int changeCount_ = 0;
    int disableCount_ = 0;
    QList<IndexDef> indexDefs_;
    QString indexName_;
    QString indexFieldNames_;
    FilterExpr filter_;
    bool filtered_ = false;
    std::vector<QPointer<DataSource>> sources_;
};

// Loads the tables of one server reply: `tables[i]` gets the packet of element i of the
// array `payload`. Every element is decoded and checked first; only when all pass are the
// tables replaced, so a bad packet anywhere leaves every table as it was (PacketError).
void loadReply(const QVariant& payload, std::initializer_list<ClientDataSet*> tables);

// Suspends a dataset's display updates for a scope: DisableControls now, EnableControls on
// every way out.
class ControlsGuard {
  public:
    explicit ControlsGuard(ClientDataSet& ds) : ds_(ds) { ds_.DisableControls(); }
    ~ControlsGuard() { ds_.EnableControls(); }
    ControlsGuard(const ControlsGuard&) = delete;
    ControlsGuard& operator=(const ControlsGuard&) = delete;

  private:
    ClientDataSet& ds_;
};

// The text of a field of the current row; empty when the dataset is closed, has no rows or
// lacks the field (a supplier without parameters, an AF without product group).
QString fieldText(const ClientDataSet& ds, QStringView name);

}  // namespace af
