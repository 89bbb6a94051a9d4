// The pickers of QtFramework over a client dataset: the rows are read without moving the
// cursor (no scroll events run while the dialog is filled or shown); only the answer moves it.
#include "host/PickerDialog.h"
#include "host/QtFramework.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/Field.h"

#include <QSet>

namespace afhost {

namespace {

// The dataset's visible fields as a picker source; texts are read when a row is shown.
class DataSetSource : public PickerSource {
public:
    explicit DataSetSource(af::ClientDataSet& data) : data_(data), rows_(data.RecordCount()) {
        for (int f = 0; f < data.FieldCount(); ++f)
            if (data.Fields(f).Visible()) fields_ << f;
        search_ = sortedColumn();
    }
    int rowCount() const override { return rows_; }
    int columnCount() const override { return int(fields_.size()); }
    QString header(int c) const override { return data_.Fields(fields_.at(c)).DisplayLabel(); }
    QString text(int r, int c) const override { return data_.DisplayTextAt(r, fields_.at(c)); }
    int searchColumn() const override { return search_; }
    QString searchText(int r) const override { return value(r, search_); }

private:
    QString value(int r, int c) const { return data_.DisplayValue(r, fields_.at(c)).toString(); }

    // The column the rows are in order of: the dataset's index order when it shows that
    // field, else the first visible field whose values do not go down; else the first.
    int sortedColumn() const {
        if (fields_.isEmpty()) return -1;
        const QString first = data_.IndexFieldNames().section(QLatin1Char(';'), 0, 0).trimmed();
        if (!first.isEmpty()) {
            const int f = data_.fieldIndex(first);
            const int c = int(fields_.indexOf(f));
            if (c >= 0) return c;
        }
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

    af::ClientDataSet& data_;
    int rows_;
    QList<int> fields_;
    int search_ = -1;
};

}  // namespace

bool QtFramework::pickRow(af::ClientDataSet& data, const QString& caption,
                          const af::PickOptions& options) {
    if (unattended_) return false;
    if (!data.Active()) {
        if (!options.openIfClosed) return false;
        data.Open();
    }
    if (data.IsEmpty() && !options.allowEmpty) return false;
    PickerDialog dlg(caption, std::make_shared<DataSetSource>(data), false, {}, -1, dialogParent());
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
    const QSet<QString> wanted(keys.cbegin(), keys.cend());
    QStringList rowKeys;
    QList<int> checked;
    const int rows = data.RecordCount();
    rowKeys.reserve(rows);
    for (int r = 0; r < rows; ++r) {
        rowKeys << data.DisplayValue(r, keyIndex).toString().trimmed();
        if (wanted.contains(rowKeys.last())) checked << r;
    }
    PickerDialog dlg(caption, std::make_shared<DataSetSource>(data), true, checked, -1, dialogParent());
    if (dlg.exec() != QDialog::Accepted) return false;
    QStringList picked;
    for (int r : dlg.chosenRows()) picked << rowKeys.value(r);
    keys = picked;
    return true;
}

bool QtFramework::search(af::ClientDataSet& data, const QString& caption) {
    if (unattended_) return false;
    if (!data.Active() || data.IsEmpty()) return false;
    PickerDialog dlg(caption.isEmpty() ? QStringLiteral("Procurar") : caption, std::make_shared<DataSetSource>(data),
                     false, {}, data.RecNo() - 1, dialogParent());
    if (dlg.exec() != QDialog::Accepted) return false;
    const QList<int> chosen = dlg.chosenRows();
    if (chosen.isEmpty()) return false;
    data.setRecNo(chosen.first() + 1);
    return true;
}

}  // namespace afhost
