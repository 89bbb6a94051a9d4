// The pickers of QtFramework over a client dataset: the rows are read without moving the
// cursor (no scroll events run while the dialog is filled or shown); only the answer moves it.
#include "host/DataSetPickers.h"
#include "host/QtFramework.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/Field.h"

#include <QSet>

namespace afhost {

// fields_ maps picker columns to dataset fields: with field 1 of three hidden it holds 0 and 2, so
// column 1 reads field 2. The row count is taken once, and the dataset is held by reference, so it
// must outlive the source and keep its rows meanwhile. sortedColumn() needs both members filled,
// so it runs last.
DataSetPickerSource::DataSetPickerSource(af::ClientDataSet& data)
    : data_(data), rows_(data.RecordCount()) {
    for (int f = 0; f < data.FieldCount(); ++f)
        if (data.Fields(f).Visible()) fields_ << f;
    search_ = sortedColumn();
}

QString DataSetPickerSource::header(int c) const {
    return data_.Fields(fields_.at(c)).DisplayLabel();
}

QString DataSetPickerSource::text(int r, int c) const {
    return data_.DisplayTextAt(r, fields_.at(c));
}

QString DataSetPickerSource::value(int r, int c) const {
    return data_.DisplayValue(r, fields_.at(c)).toString();
}

int DataSetPickerSource::sortedColumn() const {
    if (fields_.isEmpty()) return -1;
    // Only the first field of the index counts: "A;B" gives "A". If that field is not a visible
    // column, the lookup yields -1 and the values are scanned instead.
    const QString first = data_.IndexFieldNames().section(QLatin1Char(';'), 0, 0).trimmed();
    if (!first.isEmpty()) {
        const int c = int(fields_.indexOf(data_.fieldIndex(first)));
        if (c >= 0) return c;
    }
    // Takes the first column whose values never go down, ignoring case and allowing equal
    // neighbours. Values compare as text, so 9 followed by 10 breaks the order. With no rows, the
    // first column passes.
    for (int c = 0; c < fields_.size(); ++c) {
        bool inOrder = true;
        QString prev;
        for (int r = 0; r < rows_ && inOrder; ++r) {
            QString v = value(r, c).toCaseFolded();
            inOrder = r == 0 || prev <= v;
            prev = std::move(v);
        }
        if (inOrder) return c;
    }
    return 0;
}

std::unique_ptr<PickerDialog> makeListPicker(af::ClientDataSet& data, int keyField,
                                             const QString& caption, const QStringList& keys,
                                             QWidget* parent, QStringList& rowKeys) {
    const QSet<QString> wanted(keys.cbegin(), keys.cend());
    QList<int> checked;
    const int rows = data.RecordCount();
    rowKeys.clear();
    rowKeys.reserve(rows);
    for (int r = 0; r < rows; ++r) {
        // Keys are stored by row index so that pickRows can translate chosen rows back. They are
        // trimmed before the comparison but the entries of keys are not, so callers pass those
        // trimmed.
        rowKeys << data.DisplayValue(r, keyField).toString().trimmed();
        if (wanted.contains(rowKeys.last())) checked << r;
    }
    return std::make_unique<PickerDialog>(caption, std::make_shared<DataSetPickerSource>(data),
                                          true, checked, -1, parent);
}

bool QtFramework::pickRow(af::ClientDataSet& data, const QString& caption,
                          const af::PickOptions& options) {
    // Unattended runs are refused before the dataset is touched, so it is not even opened.
    if (unattended_) return false;
    if (!data.Active()) {
        if (!options.openIfClosed) return false;
        data.Open();
    }
    if (data.IsEmpty() && !options.allowEmpty) return false;
    PickerDialog dlg(caption, std::make_shared<DataSetPickerSource>(data), false, {}, -1,
                     dialogParent());
    if (dlg.exec() != QDialog::Accepted) return false;
    const QList<int> chosen = dlg.chosenRows();
    // With allowEmpty, accepting without a row counts as an answer: the result is true and the
    // cursor stays where it was.
    if (chosen.isEmpty()) return options.allowEmpty;
    // Picker rows count from 0 and record numbers from 1, so row 0 becomes record 1.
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
    QStringList rowKeys;
    const std::unique_ptr<PickerDialog> dlg =
        makeListPicker(data, keyIndex, caption, keys, dialogParent(), rowKeys);
    if (dlg->exec() != QDialog::Accepted) return false;
    QStringList picked;
    for (int r : dlg->chosenRows()) picked << rowKeys.value(r);
    // keys changes only on acceptance; accepting with nothing marked empties it and still returns
    // true.
    keys = picked;
    return true;
}

bool QtFramework::search(af::ClientDataSet& data, const QString& caption) {
    if (unattended_) return false;
    // Unlike the two pickers above, a search does not open a closed dataset.
    if (!data.Active() || data.IsEmpty()) return false;
    // The dialog is given the current record as a zero-based row: record 5 becomes row 4.
    PickerDialog dlg(caption.isEmpty() ? QStringLiteral("Procurar") : caption,
                     std::make_shared<DataSetPickerSource>(data), false, {}, data.RecNo() - 1,
                     dialogParent());
    if (dlg.exec() != QDialog::Accepted) return false;
    const QList<int> chosen = dlg.chosenRows();
    if (chosen.isEmpty()) return false;
    data.setRecNo(chosen.first() + 1);
    return true;
}

}  // namespace afhost
