#pragma once
// Key and flag constants and row helpers the approval screen's task files share.

#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/Field.h"

#include <QString>
#include <QStringView>

namespace Cli_cmp07600 {

// The item key, as the item tables are located on.
inline const QString kItemKey =
    QStringLiteral("CDFILDEST;CDFILLANC;NRAUTOFORN;CDPRODUTO;CDMARCA;DTPROGITMAF");
// The flag values of the "S"/"N" fields.
inline const QString kS = QStringLiteral("S");
inline const QString kN = QStringLiteral("N");

inline bool hasRows(const af::ClientDataSet& ds) {
    return ds.Active() && !ds.IsEmpty();
}

inline bool editing(const af::ClientDataSet& ds) {
    return ds.State() == af::dsEdit || ds.State() == af::dsInsert;
}

inline af::Field& fld(const af::ClientDataSet& ds, QStringView name) {
    return ds.FieldByName(name);
}

inline QString str(const af::ClientDataSet& ds, QStringView field) {
    return fld(ds, field).AsString();
}

}  // namespace Cli_cmp07600
