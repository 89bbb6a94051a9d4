// Filter expressions: parsed, bound to a table's fields and evaluated over its rows.
#include "FuzzTarget.h"

#include "platform/dataset/FilterExpr.h"

#include <QDateTime>

using namespace af;

namespace {

// The values of a row in rows() are matched to these fields by position, so a field added here
// needs a seventh-place successor in both rows too.
const QList<FieldDef>& fields() {
    static const QList<FieldDef> defs{
        {QStringLiteral("CDFILDEST"), FieldType::Text, 4, true},
        {QStringLiteral("IDMARCADO"), FieldType::FixedText, 1, false},
        {QStringLiteral("NRITENS"), FieldType::Integer, 0, false},
        {QStringLiteral("QTORIG"), FieldType::Float, 0, false},
        {QStringLiteral("DTPROGITMAF"), FieldType::DateTime, 0, false},
        {QStringLiteral("IDATIVO"), FieldType::Boolean, 0, false},
        {QStringLiteral("DSOBS"), FieldType::Memo, 0, false},
    };
    return defs;
}

// The first row has a value of the fitting type for each field, with a quote inside the memo text;
// the second is null throughout, so the same expression also meets missing values.
const QList<QVariantList>& rows() {
    static const QList<QVariantList> r{
        {QStringLiteral("0001"), QStringLiteral("S"), qint64(3), 12.5,
         QDateTime(QDate(2024, 5, 7), QTime(10, 0)), true, QStringLiteral("it's")},
        {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()},
    };
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    // A FilterError from parsing, binding or matching ends the input normally. The result of
    // matches() is dropped, because the check is that evaluation ends cleanly, whatever it
    // answers.
    try {
        FilterExpr f = FilterExpr::parse(text);
        f.bind(fields());
        for (const QVariantList& row : rows()) f.matches(row);
    } catch (const FilterError&) {
    }
    return 0;
}
