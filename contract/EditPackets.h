#pragma once
// The edit-saving methods of "CMP07600.rdmAprova" as both ends speak them: the argument order
// and the fields of the item delta, one definition shared by the server, the screens and the
// tests.

#include "contract/AprovaPackets.h"

#include <QStringList>

namespace af::contract {

// SetItemAutF(delta, entrega, CDFILDEST, CDFILLANC, NRAUTOFORN, operador): the change log of
// the item table saved in one transaction; `entrega` is the spread delivery date by reference,
// or an empty text by value when nothing was spread.
namespace setItemAutF {
enum Arg { kDelta, kEntrega, kFilDest, kFilLanc, kNrAutoForn, kOperador, kArgCount };

// The fields a delta row names its stored item by (read from the row's original values).
inline const QStringList& keyFields() {
    static const QStringList fields{QStringLiteral("CDFILDEST"),  QStringLiteral("CDFILLANC"),
                                    QStringLiteral("NRAUTOFORN"), QStringLiteral("CDPRODUTO"),
                                    QStringLiteral("CDMARCA"),    QStringLiteral("DTPROGITMAF")};
    return fields;
}

// The edited fields saved from a delta row; a delta without one of them leaves it stored
// as it is.
inline constexpr const char* kNovaEntrega = "DTNOVAENTRAF";
inline constexpr const char* kNovaQtde = "QTNOVAPROGAF";
inline constexpr const char* kJustificativa = "DSJUSTITMAF";
inline constexpr const char* kTipoLancamento = "IDTIPOLANITM";
inline const QStringList& savedFields() {
    static const QStringList fields{
        QString::fromLatin1(kNovaEntrega), QString::fromLatin1(kNovaQtde),
        QString::fromLatin1(kJustificativa), QString::fromLatin1(kTipoLancamento)};
    return fields;
}

// The delta's fields are the item table's (GetItAprovaGeral, element 0).
inline const QList<FieldDef>& deltaFields() {
    return itemFields();
}
}  // namespace setItemAutF

// SetCdOperadorItmAF(CDFILDEST, NRAUTOFORN by reference): the notification of the AF's
// operators recorded on every AF of that destination branch and number.
namespace setCdOperadorItmAF {
enum Arg { kFilDest, kNrAutoForn, kArgCount };
}  // namespace setCdOperadorItmAF

}  // namespace af::contract
