#pragma once
// Host units Pesquisa, Pesqlista, Procurar and Tabvalid: the pickers and lookups over a
// dataset.

#include <QString>
#include <QStringList>

namespace af {
class ClientDataSet;
class DataSource;
}  // namespace af

namespace Pesquisa {

// One-row picker over the data source's dataset; true when a row was picked, the dataset
// then stands on it. `allowEmpty` offers "no choice"; `openIfClosed` opens a closed dataset.
bool Pesquisar(af::DataSource& source, const QString& caption, bool allowEmpty = false,
               bool openIfClosed = true);
bool Pesquisar(af::ClientDataSet& data, const QString& caption, bool allowEmpty = false,
               bool openIfClosed = true);

}  // namespace Pesquisa

namespace Pesqlista {

// Several-row picker: the keys of `keyField` already in `list` ("_a_b_") come preselected;
// on confirmation `list` gets the picked keys in that form ("" for none). False when
// cancelled, `list` then unchanged. A closed dataset is opened first.
bool PesquisaLista(af::DataSource& source, const QString& keyField, const QString& caption,
                   QString& list);
bool PesquisaLista(af::ClientDataSet& data, const QString& keyField, const QString& caption,
                   QString& list);

// "_a_b_" <-> {"a", "b"}; "" and "T" hold no keys.
QStringList ListaParaChaves(const QString& list);
QString ChavesParaLista(const QStringList& keys);

}  // namespace Pesqlista

namespace Procurar {

// The host's search dialog over `data`; true when a row was found, `data` stands on it.
bool Procura(af::ClientDataSet& data);

}  // namespace Procurar

namespace Tabvalid {

// Code kinds: the field a kind's code is looked up in.
enum CodeKind : int { ckProduto = 0 };

// Options (bits 1 << ordinal).
enum ValidOption : int {
    voIgnoreCase = 0,     // compare without regard to case
    voCodigoInterno = 1,  // kind ckProduto: the code is the internal CDPRODUTO, not CDARVPROD
};

// Looks `code` up in the data source's dataset (opened when closed) in the field of `kind`
// (ckProduto: CDARVPROD, or CDPRODUTO with voCodigoInterno; another kind: the dataset's
// first field). Found: the dataset stands on the row, `code` gets the stored value, true.
// Not found: false; with `abort` the message `text` (or "Código não cadastrado.") is shown
// through Consiste::MensErro with abort.
bool ValidEx(af::DataSource& source, int kind, QString& code, int options, const QString& text,
             bool abort);
bool ValidEx(af::ClientDataSet& data, int kind, QString& code, int options, const QString& text,
             bool abort);

}  // namespace Tabvalid
