/*
 * Row pickers, a search dialog and a code lookup over a ClientDataSet. The DataSource overloads
 * take the dataset out of the source and forward to the dataset overloads. The dialogs themselves
 * run in af::Framework, while ValidEx locates the row directly. Picked keys travel as one "_a_b_"
 * text, split before the dialog and joined after it.
 */
#include "platform/framework/Pesquisa.h"

#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"
#include "platform/framework/Consiste.h"
#include "platform/framework/Framework.h"

namespace {

// A source without a dataset stops here with std::logic_error, before a null pointer could be
// dereferenced.
af::ClientDataSet& dataOf(af::DataSource& source) {
    if (!source.DataSet()) throw std::logic_error("data source without a dataset");
    return *source.DataSet();
}

void openIfClosed(af::ClientDataSet& data) {
    if (!data.Active()) data.Open();
}

}  // namespace

namespace Pesquisa {

bool Pesquisar(af::DataSource& source, const QString& caption, bool allowEmpty, bool openClosed) {
    return Pesquisar(dataOf(source), caption, allowEmpty, openClosed);
}

bool Pesquisar(af::ClientDataSet& data, const QString& caption, bool allowEmpty, bool openClosed) {
    if (openClosed) openIfClosed(data);
    af::PickOptions options;
    options.allowEmpty = allowEmpty;
    options.openIfClosed = openClosed;
    return af::Framework::instance().pickRow(data, caption, options);
}

}  // namespace Pesquisa

namespace Pesqlista {

// The text "_10_20_" splits into "", "10", "20", "" and the empty ends are skipped, leaving {"10",
// "20"}. A key must not contain '_', or it would come back as two.
QStringList ListaParaChaves(const QString& list) {
    if (list == QLatin1String("T")) return {};
    QStringList keys;
    for (const QString& k : list.split(QLatin1Char('_'), Qt::SkipEmptyParts)) keys << k;
    return keys;
}

// Empty and repeated keys are dropped and the first order is kept: {"a", "", "a", "b"} gives
// "_a_b_". No keys gives an empty text, not "__".
QString ChavesParaLista(const QStringList& keys) {
    QStringList kept;
    for (const QString& k : keys)
        if (!k.isEmpty() && !kept.contains(k)) kept << k;
    if (kept.isEmpty()) return {};
    return QLatin1Char('_') + kept.join(QLatin1Char('_')) + QLatin1Char('_');
}

bool PesquisaLista(af::DataSource& source, const QString& keyField, const QString& caption,
                   QString& list) {
    return PesquisaLista(dataOf(source), keyField, caption, list);
}

bool PesquisaLista(af::ClientDataSet& data, const QString& keyField, const QString& caption,
                   QString& list) {
    openIfClosed(data);
    data.FieldByName(keyField);  // an unknown key field is refused before the dialog opens
    QStringList keys = ListaParaChaves(list);
    if (!af::Framework::instance().pickRows(data, keyField, caption, keys)) return false;
    list = ChavesParaLista(keys);
    return true;
}

}  // namespace Pesqlista

namespace Procurar {

bool Procura(af::ClientDataSet& data) {
    return af::Framework::instance().search(data, QStringLiteral("Procurar"));
}

}  // namespace Procurar

namespace Tabvalid {

namespace {
// The option values are bit positions, so voCodigoInterno (1) is tested with mask 2. A dataset
// without fields gives an empty name, which ValidEx treats as not found.
QString keyFieldOf(af::ClientDataSet& data, int kind, int options) {
    if (kind == ckProduto)
        return (options & (1 << voCodigoInterno)) ? QStringLiteral("CDPRODUTO")
                                                  : QStringLiteral("CDARVPROD");
    return data.FieldCount() > 0 ? data.Fields(0).FieldName() : QString();
}
}  // namespace

bool ValidEx(af::DataSource& source, int kind, QString& code, int options, const QString& text,
             bool abort) {
    return ValidEx(dataOf(source), kind, code, options, text, abort);
}

bool ValidEx(af::ClientDataSet& data, int kind, QString& code, int options, const QString& text,
             bool abort) {
    openIfClosed(data);
    const QString field = keyFieldOf(data, kind, options);
    af::LocateOptions locate;
    if (options & (1 << voIgnoreCase)) locate = af::loCaseInsensitive;
    const QString typed = code.trimmed();
    // A blank code or field name counts as not found without a search.
    if (!typed.isEmpty() && !field.isEmpty() && data.Locate(field, QVariant(typed), locate)) {
        code = data.FieldByName(field).AsString();
        return true;
    }
    if (abort)
        Consiste::MensErro(text.isEmpty() ? QStringLiteral("Código não cadastrado.") : text, true);
    return false;
}

}  // namespace Tabvalid
