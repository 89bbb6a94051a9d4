// The pickers of QtFramework over a client dataset: the rows are read without moving the
// cursor (no scroll events run while the dialog is filled); only the answer moves it.
#include "host/PickerDialog.h"
#include "host/QtFramework.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/Field.h"

namespace afhost {

namespace {

struct Shown {
    PickerTable table;
    QList<int> fieldIndexes;
};

Shown tableOf(af::ClientDataSet& data) {
    Shown s;
    for (int f = 0; f < data.FieldCount(); ++f) {
        if (!data.Fields(f).Visible()) continue;
        s.fieldIndexes << f;
        s.table.headers << data.Fields(f).DisplayLabel();
    }
    const int rows = data.RecordCount();
    for (int r = 0; r < rows; ++r) {
        QStringList texts;
        for (int f : s.fieldIndexes) texts << data.DisplayTextAt(r, f);
        s.table.rows << texts;
    }
    return s;
}

}  // namespace

bool QtFramework::pickRow(af::ClientDataSet& data, const QString& caption,
                          const af::PickOptions& options) {
    if (unattended_) return false;
    if (!data.Active()) {
        if (!options.openIfClosed) return false;
        data.Open();
    }
    if (data.IsEmpty() && !options.allowEmpty) return false;
    const Shown s = tableOf(data);
    PickerDialog dlg(caption, s.table, false, {}, data.RecNo() - 1, dialogParent());
    if (dlg.exec() != QDialog::Accepted) return false;
    const QList<int> chosen = dlg.chosenRows();
    if (chosen.isEmpty()) return options.allowEmpty;
    data.setRecNo(chosen.first() + 1);
    return true;
}

bool QtFramework::pickRows(af::ClientDataSet& data, const QString& keyField, const QString& caption,
                           QStringList& keys) {
    if (unattended_) return false;
    if (!data.Active()) data.Open();
    const int keyIndex = data.fieldIndex(keyField);
    if (keyIndex < 0) {
        showMessage(af::MsgKind::Error,
                    QStringLiteral("Campo %1 não existe na lista de pesquisa.").arg(keyField));
        return false;
    }
    const Shown s = tableOf(data);
    QStringList rowKeys;
    QList<int> checked;
    for (int r = 0; r < data.RecordCount(); ++r) {
        rowKeys << data.DisplayTextAt(r, keyIndex, false).trimmed();
        if (keys.contains(rowKeys.last())) checked << r;
    }
    PickerDialog dlg(caption, s.table, true, checked, -1, dialogParent());
    if (dlg.exec() != QDialog::Accepted) return false;
    QStringList picked;
    for (int r : dlg.chosenRows()) picked << rowKeys.value(r);
    keys = picked;
    return true;
}

bool QtFramework::search(af::ClientDataSet& data, const QString& caption) {
    if (unattended_) return false;
    if (!data.Active() || data.IsEmpty()) return false;
    const Shown s = tableOf(data);
    PickerDialog dlg(caption.isEmpty() ? QStringLiteral("Procurar") : caption, s.table, false, {},
                     data.RecNo() - 1, dialogParent());
    if (dlg.exec() != QDialog::Accepted) return false;
    const QList<int> chosen = dlg.chosenRows();
    if (chosen.isEmpty()) return false;
    data.setRecNo(chosen.first() + 1);
    return true;
}

}  // namespace afhost
