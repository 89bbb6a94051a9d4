#pragma once
// The refusals of a new delivery date, shown by the approval screen's item rules and by the
// inclusion screen alike.

#include <QString>

namespace af::test {

inline const QString kDtProdInv =
    QStringLiteral("Data de Entrega do Produto deve ser menor que a Data de Entrega Original.");
inline const QString kDtMinAtu =
    QStringLiteral("Data de Entrega do Produto deve ser maior que a data atual.");
inline const QString kFornNPeri =
    QStringLiteral("Fornecedor não atende a data de entrega informada devido à sua periodicidade.");

}  // namespace af::test
