#include "platform/dataset/FilterExpr.h"

namespace af {

struct FilterExpr::Node {};

FilterError::FilterError(int position, const QString& what)
    : DataSetError(QStringLiteral("Filtro inválido na posição %1: %2").arg(position).arg(what)), position_(position) {}
FilterExpr FilterExpr::parse(const QString&) { throw FilterError(1, QStringLiteral("não implementado.")); }
void FilterExpr::bind(const QList<FieldDef>&) { throw FilterError(1, QStringLiteral("não implementado.")); }
bool FilterExpr::matches(const QVariantList&) const { return true; }
QString quoteFilterValue(const QString& value) {
    QString v = value;
    return QLatin1Char('\'') + v.replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
}

}  // namespace af
