#pragma once
// Direct SQL on the client's read-only database connection (see ClientDatabase.h).
//
//   af::TADOIBQuery q;
//   q.SQL << "SELECT NMOPERADOR FROM OPERADOR WHERE CDOPERADOR = :P_CDOPERADOR";
//   q.ParamByName("P_CDOPERADOR").setValue(operador);
//   q.Open();                                   // a failure shows a message and throws EAbort
//   for (; !q.Eof(); q.Next()) use(q.FieldByName("NMOPERADOR").AsString());
//
// One statement text per dialect: SQLite and PostgreSQL run `SQL`; an InterBase, Oracle or
// SQL Server connection runs its own text when it is not empty. Parameters are `:NAME`
// placeholders (names without regard to case, a name may appear several times) and are
// always bound, never pasted into the text. The rows are read when the query opens.

#include "platform/packet/DataPacket.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace af {

class TADOIBQuery;

class TQueryParam {
  public:
    const QString& Name() const { return name_; }
    void setValue(const QVariant& v) { value_ = v; }
    const QVariant& Value() const { return value_; }
    void Clear() { value_ = QVariant(); }

  private:
    friend class TADOIBQuery;
    QString name_;
    QVariant value_;
};

// A result column, read at the query's current row.
class TQueryField {
  public:
    const QString& FieldName() const { return name_; }
    FieldType DataType() const { return type_; }
    QVariant Value() const;
    bool IsNull() const;
    // "" for a null.
    QString AsString() const;
    // 0 for a null or a text that is no number.
    double AsFloat() const;
    qint64 AsInteger() const;
    // The date-time 0 (1899-12-30) for a null; an ISO text is read as a date-time.
    QDateTime AsDateTime() const;

  private:
    friend class TADOIBQuery;
    const TADOIBQuery* query_ = nullptr;
    int index_ = 0;
    QString name_;
    FieldType type_ = FieldType::Text;
};

class TADOIBQuery {
  public:
    QStringList SQL;
    QStringList SQL_IB;
    QStringList SQL_ORACLE;
    QStringList SQL_MSSQL;

    TADOIBQuery() = default;
    TADOIBQuery(const TADOIBQuery&) = delete;
    TADOIBQuery& operator=(const TADOIBQuery&) = delete;

    // The parameter of the statement text; an unknown name shows a message, throws EAbort.
    TQueryParam& ParamByName(const QString& name);
    QStringList ParamNames();

    // Runs the statement for the connection's dialect and reads its rows. A failure shows
    // a message through the SQL environment and throws EAbort; the query stays closed.
    void Open();
    void Close();
    bool Active() const { return active_; }
    void setActive(bool on);

    // An unknown field (or a closed query) shows a message and throws EAbort.
    const TQueryField& FieldByName(const QString& name) const;
    const TQueryField* FindField(const QString& name) const;
    int FieldCount() const { return int(fields_.size()); }
    const TQueryField& Fields(int index) const { return fields_.at(size_t(index)); }

    bool Eof() const { return !active_ || pos_ >= rows_.size(); }
    bool IsEmpty() const { return rows_.empty(); }
    void First() { pos_ = 0; }
    void Next() {
        if (pos_ < rows_.size()) ++pos_;
    }
    int RecordCount() const { return int(rows_.size()); }
    int RecNo() const { return active_ && !rows_.empty() ? int(pos_) + 1 : 0; }

    // The result as a data packet (field definitions and every row), for a client dataset.
    DataPacket toPacket() const;

    // The statement text this driver runs: `SQL`, or the dialect's own when it has one.
    QString textFor(const QString& driverName) const;

  private:
    friend class TQueryField;
    struct Parsed {
        bool valid = false;
        QString source;      // the text as written
        QString positional;  // placeholders replaced by '?'
        QStringList order;   // upper-cased parameter name of each '?'
    };
    const Parsed& parsed(const QString& text);
    QString currentDriver() const;
    [[noreturn]] void fail(const QString& message) const;

    Parsed parsed_;
    QMap<QString, TQueryParam> params_;  // by upper-cased name
    std::vector<TQueryField> fields_;
    std::vector<QVariantList> rows_;
    size_t pos_ = 0;
    bool active_ = false;
};

}  // namespace af
