/*
 * Runs a parameterised query on the calling thread's client connection and keeps the whole result
 * in memory. Open picks the text for the driver, turns its named placeholders into '?', binds the
 * stored values by position and copies the rows. Fields hold no data of their own: they read the
 * row at the query's current position through a back pointer. The SQL lists must be filled before
 * parameters are asked for, because the names come from parsing that text. Errors go through fail,
 * which throws, and Open takes over its results only at the end, so a failed open leaves the query
 * closed.
 */
#include "platform/sql/ADOIBQuery.h"

#include "platform/packet/Errors.h"
#include "platform/sql/ClientDatabase.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace af {

namespace {

bool isNameStart(QChar c) {
    return c.isLetter() || c == u'_';
}
bool isNamePart(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

// Replaces `:NAME` placeholders by '?' outside quoted texts, quoted names and comments;
// a PostgreSQL cast `::type` is left alone.
void toPositional(const QString& text, QString* out, QStringList* order) {
    out->clear();
    order->clear();
    out->reserve(text.size());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        // A doubled quote needs no case of its own. In 'a'':B' the first pass copies 'a' and the
        // next starts at the second quote and copies ':B', so the colon is never seen as a
        // placeholder.
        if (c == u'\'' || c == u'"') {
            // A quote doubled inside stands for itself; the loop just walks over both.
            qsizetype j = i + 1;
            while (j < n && text.at(j) != c) ++j;
            // An unclosed quote leaves j at n, and the clamp keeps the copied piece inside the
            // text.
            const qsizetype end = qMin(j + 1, n);
            out->append(QStringView(text).mid(i, end - i));
            i = end;
        } else if (c == u'-' && i + 1 < n && text.at(i + 1) == u'-') {
            // The line break itself is not copied here; the next pass takes it as a plain
            // character, so the comment still ends.
            qsizetype j = text.indexOf(u'\n', i);
            if (j < 0) j = n;
            out->append(QStringView(text).mid(i, j - i));
            i = j;
        } else if (c == u'/' && i + 1 < n && text.at(i + 1) == u'*') {
            qsizetype j = text.indexOf(QStringLiteral("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            out->append(QStringView(text).mid(i, j - i));
            i = j;
        } else if (c == u':' && i + 1 < n && text.at(i + 1) == u':') {
            // Both colons are consumed together. Taken one at a time, the second colon of
            // `x::date` would start a parameter named DATE.
            out->append(QStringLiteral("::"));
            i += 2;
        } else if (c == u':' && i + 1 < n && isNameStart(text.at(i + 1))) {
            qsizetype j = i + 1;
            while (j < n && isNamePart(text.at(j))) ++j;
            // One entry is added per occurrence, so order lines up with the '?' marks: `A = :x OR
            // B = :x` gives `A = ? OR B = ?` and the order X, X.
            order->append(text.mid(i + 1, j - i - 1).toUpper());
            out->append(u'?');
            i = j;
        } else {
            // A colon before a digit or a space also lands here and stays as written, since a name
            // must begin with a letter or underscore.
            out->append(c);
            ++i;
        }
    }
}

// Types not listed, such as strings and byte arrays, count as Text.
FieldType fieldTypeOf(const QVariant& v) {
    switch (v.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return FieldType::Integer;
        case QMetaType::Double:
        case QMetaType::Float:
            return FieldType::Float;
        case QMetaType::QDateTime:
        case QMetaType::QDate:
            return FieldType::DateTime;
        case QMetaType::Bool:
            return FieldType::Boolean;
        default:
            return FieldType::Text;
    }
}

// What a bound value becomes: date-times as the platform's ISO text on SQLite, which has
// no date type, so that they compare with the stored texts.
QVariant bindable(const QVariant& v, bool sqlite) {
    if (!sqlite) return v;
    if (v.metaType().id() == QMetaType::QDateTime) return formatIsoDateTime(v.toDateTime());
    // A plain date is bound as midnight, in the same text form as a date-time.
    if (v.metaType().id() == QMetaType::QDate)
        return formatIsoDateTime(QDateTime(v.toDate(), QTime(0, 0)));
    return v;
}

}  // namespace

// ---------------------------------------------------------------------------------------

QVariant TQueryField::Value() const {
    // Eof is also true for a closed query, so the row access below stays within rows_; outside a
    // row the value is an invalid QVariant, which the typed readers treat as null.
    if (!query_ || query_->Eof()) return {};
    return query_->rows_.at(query_->pos_).value(index_);
}

bool TQueryField::IsNull() const {
    return Value().isNull();
}

QString TQueryField::AsString() const {
    const QVariant v = Value();
    if (v.isNull()) return {};
    if (v.metaType().id() == QMetaType::QDateTime) return formatIsoDateTime(v.toDateTime());
    return v.toString();
}

double TQueryField::AsFloat() const {
    const QVariant v = Value();
    if (v.isNull()) return 0.0;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? d : 0.0;
}

qint64 TQueryField::AsInteger() const {
    const QVariant v = Value();
    if (v.isNull()) return 0;
    bool ok = false;
    // The integer conversion comes first so that large values keep all their digits. A text such
    // as "12.7" fails it, is read as a double and is cut to 12.
    const qint64 i = v.toLongLong(&ok);
    if (ok) return i;
    const double d = v.toDouble(&ok);
    return ok ? qint64(d) : 0;
}

QDateTime TQueryField::AsDateTime() const {
    const QVariant v = Value();
    if (v.isNull()) return dateTimeZero();
    // Real date types are returned as they are; other values go through their text, and one that
    // does not parse gives the zero date-time, as a null does.
    if (v.metaType().id() == QMetaType::QDateTime) return v.toDateTime();
    if (v.metaType().id() == QMetaType::QDate) return QDateTime(v.toDate(), QTime(0, 0));
    if (const auto dt = parseIsoDateTime(v.toString())) return *dt;
    return dateTimeZero();
}

// ---------------------------------------------------------------------------------------

void TADOIBQuery::fail(const QString& message) const {
    // The handler may be unset, but the throw happens either way. Callers rely on this and go on
    // without a return after fail.
    if (const auto& show = sqlEnvironment().showError) show(message);
    throw EAbort();
}

// Taken from the settings rather than from a connection, so parameters can be set before the
// database is opened.
QString TADOIBQuery::currentDriver() const {
    return ClientDatabaseConfig::fromSettings().driver;
}

QString TADOIBQuery::textFor(const QString& driverName) const {
    const QStringList* own = nullptr;
    if (driverName == u"QIBASE")
        own = &SQL_IB;
    else if (driverName == u"QOCI")
        own = &SQL_ORACLE;
    else if (driverName == u"QODBC" || driverName == u"QTDS")
        own = &SQL_MSSQL;
    const QString text = own ? own->join(u'\n') : QString();
    // A dialect text made of blanks only counts as missing and falls back to SQL.
    return text.trimmed().isEmpty() ? SQL.join(u'\n') : text;
}

const TADOIBQuery::Parsed& TADOIBQuery::parsed(const QString& text) {
    // The parse is cached by the text itself, so editing one of the SQL lists takes effect at the
    // next call without any notification.
    if (parsed_.valid && text == parsed_.source) return parsed_;
    parsed_.valid = true;
    parsed_.source = text;
    toPositional(text, &parsed_.positional, &parsed_.order);
    // Values already given to a name that the new text still uses are kept.
    QMap<QString, TQueryParam> next;
    for (const QString& name : std::as_const(parsed_.order)) {
        if (next.contains(name)) continue;
        // A name not seen before gets an empty parameter, which is bound as NULL unless a value is
        // set. Names gone from the text lose their values.
        TQueryParam p = params_.value(name);
        p.name_ = name;
        next.insert(name, p);
    }
    // The map is replaced here, so a reference obtained from ParamByName must not be kept across a
    // change of the text.
    params_ = std::move(next);
    return parsed_;
}

TQueryParam& TADOIBQuery::ParamByName(const QString& name) {
    parsed(textFor(currentDriver()));
    auto it = params_.find(name.toUpper());
    if (it == params_.end())
        fail(QStringLiteral("Parâmetro %1 não encontrado na consulta.").arg(name));
    return it.value();
}

QStringList TADOIBQuery::ParamNames() {
    parsed(textFor(currentDriver()));
    // The names come in alphabetical order, each once, not in their order in the text.
    return params_.keys();
}

void TADOIBQuery::setActive(bool on) {
    if (on)
        Open();
    else
        Close();
}

// Parameters and the cached parse survive, so the query can be opened again with the same values.
// References to fields end here, because fields_ is emptied.
void TADOIBQuery::Close() {
    active_ = false;
    fields_.clear();
    rows_.clear();
    pos_ = 0;
}

void TADOIBQuery::Open() {
    Close();
    QSqlDatabase db;
    QString error;
    if (!clientDatabase(&db, &error))
        fail(QStringLiteral("Não foi possível abrir o banco de dados de consulta: %1.").arg(error));

    // The open connection decides the dialect here. If its text is the one already parsed, the
    // cached result is used.
    const Parsed& p = parsed(textFor(db.driverName()));
    if (p.positional.trimmed().isEmpty()) fail(QStringLiteral("Consulta sem texto SQL."));
    const bool sqlite = db.driverName() == u"QSQLITE";

    // Rows and fields are collected in locals, so an error halfway through reading leaves no
    // partial result in the query.
    std::vector<QVariantList> rows;
    std::vector<TQueryField> fields;
    {
        QSqlQuery q(db);
        // Each row is read once and in order, so the driver need not keep rows for moving back.
        q.setForwardOnly(true);
        q.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
        if (!q.prepare(p.positional))
            fail(QStringLiteral("Erro na consulta ao banco de dados: %1.")
                     .arg(q.lastError().text()));
        // Binding follows order, so a name used twice is bound twice, once for each '?'.
        for (int i = 0; i < p.order.size(); ++i)
            q.bindValue(i, bindable(params_.value(p.order.at(i)).value_, sqlite));
        if (!q.exec())
            fail(QStringLiteral("Erro na consulta ao banco de dados: %1.")
                     .arg(q.lastError().text()));
        if (!q.isSelect()) fail(QStringLiteral("A consulta não devolveu registros."));

        const QSqlRecord rec = q.record();
        const int n = rec.count();
        while (q.next()) {
            QVariantList row;
            row.reserve(n);
            for (int i = 0; i < n; ++i) row.append(q.value(i));
            rows.push_back(std::move(row));
        }
        // next() returns false both at the end and on an error; only lastError tells a complete
        // result from one cut short.
        if (q.lastError().isValid())
            fail(QStringLiteral("Erro na consulta ao banco de dados: %1.")
                     .arg(q.lastError().text()));
        fields.resize(size_t(n));
        for (int i = 0; i < n; ++i) {
            TQueryField& f = fields[size_t(i)];
            // The pointer stays right because the query cannot be copied.
            f.query_ = this;
            f.index_ = i;
            f.name_ = rec.fieldName(i);
            // SQLite types values, not columns: the first value decides, else the declaration.
            QVariant sample;
            for (const QVariantList& r : rows) {
                if (!r.at(i).isNull()) {
                    sample = r.at(i);
                    break;
                }
            }
            // Only the first value that is not null counts: a column holding NULL, 5, 'x' becomes
            // Integer. With no rows or only nulls, the declared type is used.
            f.type_ = sample.isValid() ? fieldTypeOf(sample)
                                       : fieldTypeOf(QVariant(rec.field(i).metaType()));
        }
    }
    rows_ = std::move(rows);
    fields_ = std::move(fields);
    pos_ = 0;
    active_ = true;
}

const TQueryField* TADOIBQuery::FindField(const QString& name) const {
    // When two columns share a name, the first one is found.
    for (const TQueryField& f : fields_)
        if (f.name_.compare(name, Qt::CaseInsensitive) == 0) return &f;
    return nullptr;
}

const TQueryField& TADOIBQuery::FieldByName(const QString& name) const {
    // Checked first because a closed query has no fields, and the lookup would report the wrong
    // cause.
    if (!active_) fail(QStringLiteral("Consulta fechada: campo %1 indisponível.").arg(name));
    const TQueryField* f = FindField(name);
    if (!f) fail(QStringLiteral("Campo %1 não encontrado na consulta.").arg(name));
    return *f;
}

// Copies all rows whatever the current position, and does not move it.
DataPacket TADOIBQuery::toPacket() const {
    DataPacket p;
    for (const TQueryField& f : fields_) p.addField(f.name_, f.type_);
    for (const QVariantList& r : rows_) {
        QVariantList values;
        values.reserve(r.size());
        for (qsizetype i = 0; i < r.size(); ++i) {
            const FieldType t = fields_.at(size_t(i)).type_;
            const std::optional<QVariant> v = coerceValue(t, r.at(i));
            // Values may differ from the column's type. One that cannot be coerced keeps its text
            // in a text column and becomes null in the others.
            values.append(v ? *v : (isTextType(t) ? QVariant(r.at(i).toString()) : QVariant()));
        }
        p.appendRow(std::move(values));
    }
    return p;
}

}  // namespace af
